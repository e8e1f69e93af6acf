#pragma once

#include <windows.h>

#include <string>

#include "presenter/words.h"

// The confirmation box, a dialog of the program's own, for the system's Yes/No box answers
// neither Escape with No nor its close box with 2. Captioned "Confirm", with the question icon,
// "&Yes" (the default) and "&No", sized to its text and centred on the screen, modal over owner.
// Yes gives 6 and No 7, as Escape does; its close box gives 2.
int ShowConfirmBox(HINSTANCE instance, HWND owner, const std::wstring& text,
                   const presenter::BoxWords& words);
