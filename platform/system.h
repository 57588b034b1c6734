#pragma once
// The remaining services of the platform the program uses.
#include <QByteArray>
#include <QRect>
#include <QString>
#include <QTime>
#include <cstddef>
#include <functional>
#include <memory>

namespace vandrel::platform {

// The desktop without panels and task bars (primary screen's available geometry).
QRect workArea();

// A 1000 Hz, 300 ms tone (any frequency/duration) through ALSA; returns when the tone has
// ended. Without a sound device it still takes the duration.
void Beep(int frequencyHz, int durationMs);
// Where Beep's tones go instead of the sound device (tests record them); an empty function
// restores the device. Returns the previous one. Any thread.
using ToneOutput = std::function<void(int frequencyHz, int durationMs)>;
ToneOutput setToneOutput(ToneOutput output);

// Tones played one after another on a thread of their own, so that whoever asks for one
// goes on at once. While one sounds, at most `maxWaiting` more wait; a tone asked for beyond
// them is dropped, so that a burst of requests never keeps the speaker busy for long.
class TonePlayer {
 public:
  using Play = std::function<void(int frequencyHz, int durationMs)>;
  TonePlayer(Play play, std::size_t maxWaiting);
  // Drops the tones still waiting and waits for the one sounding.
  ~TonePlayer();
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;
  // Queues a tone; false when it was dropped.
  bool play(int frequencyHz, int durationMs);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Beep(frequencyHz, durationMs) on the program's TonePlayer (three tones may wait): returns at
// once; false when the tone was dropped.
bool BeepAsync(int frequencyHz, int durationMs);

// The time of day in the locale's long time format (refreshed when the locale changes).
QString TimeToStr(const QTime& t);

// The raw bytes of a resource of the program in the Qt resource system: `name` is either a
// resource path (":/myCR") or a bare name, taken as ":/<name>". Empty when there is none.
QByteArray resourceBytes(const QString& name);

}  // namespace vandrel::platform
