#pragma once
// Resource texts, the hyperlink control class and the modeless About/Help text dialog.
#include <QByteArray>
#include <QString>

class QWidget;

namespace vandrel {

// The raw-data resource `name` (":/rcdata/<name>"): its bytes up to, not including, the first
// zero byte; empty when there is no such resource. Never fails visibly.
QByteArray LoadResText(const QString& name);

// Opens a new modeless text dialog built from the dialog template "DIALOG": `text` (8-bit,
// lines separated by CR LF) in its read-only text field, `caption` as its title, owned by
// `owner`. Returns at once. When the dialog cannot be built (template missing, or a control
// class of the template not registered) nothing is shown and nothing is reported.
void ShowTextDialog(QWidget* owner, const QByteArray& text, const QString& caption);

// Registers the hyperlink control class "AHyperlinkWndClassEx" with the control registry, so
// that dialog templates can name it. Called once at start-up; later calls change nothing.
void RegisterHyperlinkClass();

}  // namespace vandrel
