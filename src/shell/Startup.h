#pragma once
// Program start and end: the six forms of the program, each one global
// instance, created in this order: MForm, ImageProcess, OperationForm,
// PerihalForm, PassForm, PropertiForm. Only MForm is shown; the others stay
// hidden until a command shows them modally, and all live until DestroyForms.
// Korvanta.cpp (the program) and the GUI tests both start the program this way.

namespace korvanta {

void CreateForms();
// Frees every form in the reverse order and clears the global pointers.
void DestroyForms();

}  // namespace korvanta
