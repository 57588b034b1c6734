#pragma once
// The remaining services of the platform the program uses.
#include <QByteArray>
#include <QRect>
#include <QString>
#include <QTime>
#include <functional>

namespace vandrel::platform {

// The desktop without panels and task bars (primary screen's available geometry).
QRect workArea();

// A 1000 Hz, 300 ms tone (any frequency/duration) through ALSA; returns when the tone has
// ended. Without a sound device it still takes the duration.
void Beep(int frequencyHz, int durationMs);
// Where Beep's tones go instead of the sound device (tests record them); an empty function
// restores the device. Returns the previous one.
using ToneOutput = std::function<void(int frequencyHz, int durationMs)>;
ToneOutput setToneOutput(ToneOutput output);

// The time of day in the locale's long time format (refreshed when the locale changes).
QString TimeToStr(const QTime& t);

// The raw bytes of a resource of the program in the Qt resource system: `name` is either a
// resource path (":/myCR") or a bare name, taken as ":/<name>". Empty when there is none.
QByteArray resourceBytes(const QString& name);

}  // namespace vandrel::platform
