#include "shell/Startup.h"

#include "shell/Main.h"
#include "shell/Perihal.h"
#include "shell/Properti.h"

namespace korvanta {

void CreateForms()
{
    // The order is the program's: MForm first, so it is the main window.
    MForm = new TMForm;
    // 2. ImageProcess = new TImageProcess(MForm);   (unit Image, with the engine's commands)
    // 3. OperationForm = new TOperationForm(MForm); (unit Operation, with the engine's commands)
    PerihalForm = new TPerihalForm(MForm);
    // 5. PassForm = new TPassForm(MForm);           (unit PRNG, with the engine's commands)
    PropertiForm = new TPropertiForm(MForm);
}

void DestroyForms()
{
    delete PropertiForm;
    PropertiForm = nullptr;
    delete PerihalForm;
    PerihalForm = nullptr;
    delete MForm;
    MForm = nullptr;
}

}  // namespace korvanta
