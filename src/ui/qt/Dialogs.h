#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The program's modal boxes and its folder chooser. Boxes answer with the platform's button
// numbers, so that handlers compare against the same values whatever the desktop.
namespace Dialogs {

inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;  // also the answer of a box closed by its own close box
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;

enum class BoxKind { Error, Confirm, Exception };

struct BoxRequest {
  BoxKind kind;
  QString caption;
  QString text;
};

// "Error", error icon, OK.
int ShowErrorBox(const QString& text);

// "Confirm", question icon, "&Yes" (default) and "&No" (also Escape).
int ShowConfirmBox(const QString& text);

// The application's exception box: captioned with the application title, error icon, OK, the
// message with a "." added when its last character sorts after ".".
int ShowExceptionBox(const QString& message);

// The desktop's folder chooser, modal to owner, starting at the user's desktop folder (else the
// home folder) with nothing preselected. The chosen folder, or nothing on Cancel.
std::optional<QString> ChooseFolder(QWidget* owner, const QString& title);

// Tests answer in place of the user. An empty function restores the real boxes.
using BoxAnswerer = std::function<int(const BoxRequest&)>;
using FolderAnswerer = std::function<std::optional<QString>(const QString& title)>;
void SetBoxAnswerer(BoxAnswerer answerer);
void SetFolderAnswerer(FolderAnswerer answerer);

}  // namespace Dialogs
