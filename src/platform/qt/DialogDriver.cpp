#include "platform/qt/DialogDriver.h"

namespace korvanta::qt {
namespace {

struct DriverState {
    bool active = false;
    struct FileAnswer {
        bool confirm;
        QString fileName;
    };
    std::deque<FileAnswer> fileAnswers;
    std::vector<DialogDriver::FileRequest> fileRequests;
    std::deque<int> messageAnswers;
    std::vector<DialogDriver::ShownMessage> messages;
    std::deque<DialogDriver::FormAction> modalActions;
    int modalsShown = 0;
    int unexpected = 0;
};

DriverState& state()
{
    static DriverState s;
    return s;
}

}  // namespace

void DialogDriver::Activate() { state().active = true; }

void DialogDriver::Deactivate() { state() = DriverState{}; }

bool DialogDriver::Active() { return state().active; }

void DialogDriver::AnswerFile(const QString& fileName) { state().fileAnswers.push_back({true, fileName}); }

void DialogDriver::CancelFile() { state().fileAnswers.push_back({false, QString()}); }

const std::vector<DialogDriver::FileRequest>& DialogDriver::FileRequests() { return state().fileRequests; }

void DialogDriver::AnswerMessage(int modalResult) { state().messageAnswers.push_back(modalResult); }

const std::vector<DialogDriver::ShownMessage>& DialogDriver::Messages() { return state().messages; }

void DialogDriver::OnNextModal(FormAction action) { state().modalActions.push_back(std::move(action)); }

int DialogDriver::ModalsShown() { return state().modalsShown; }

int DialogDriver::UnexpectedDialogs() { return state().unexpected; }

std::optional<QString> DialogDriver::TakeFileAnswer(const FileRequest& request)
{
    DriverState& s = state();
    s.fileRequests.push_back(request);
    if (s.fileAnswers.empty()) {
        ++s.unexpected;
        return std::nullopt;
    }
    const DriverState::FileAnswer answer = s.fileAnswers.front();
    s.fileAnswers.pop_front();
    if (!answer.confirm) return std::nullopt;
    return answer.fileName;
}

int DialogDriver::TakeMessageAnswer(const ShownMessage& message, int defaultResult)
{
    DriverState& s = state();
    s.messages.push_back(message);
    if (s.messageAnswers.empty()) return defaultResult;
    const int answer = s.messageAnswers.front();
    s.messageAnswers.pop_front();
    return answer;
}

std::optional<DialogDriver::FormAction> DialogDriver::TakeModalAction()
{
    DriverState& s = state();
    ++s.modalsShown;
    if (s.modalActions.empty()) {
        ++s.unexpected;
        return std::nullopt;
    }
    FormAction action = std::move(s.modalActions.front());
    s.modalActions.pop_front();
    return action;
}

}  // namespace korvanta::qt
