#pragma once
// The modeless About/Help text dialog, built from the dialog template "DIALOG".
#include <QByteArray>
#include <QString>

class QWidget;

namespace vandrel::shell {

// Opens a new modeless text dialog built from the dialog template "DIALOG": `text` (8-bit,
// lines separated by CR LF) in its read-only text field, `caption` as its title, owned by
// `owner`. Returns at once. When the dialog cannot be built (template missing, or a control
// class of the template not registered) nothing is shown and nothing is reported.
void ShowTextDialog(QWidget* owner, const QByteArray& text, const QString& caption);

}  // namespace vandrel::shell
