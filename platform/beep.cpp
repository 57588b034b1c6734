#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace vandrel::platform {
namespace {

constexpr unsigned kRate = 48000;

// ALSA reports problems of a missing or busy device on standard error; a beep that cannot
// sound is not worth a message.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// The tone as 16-bit mono samples, with 5 ms ramps at both ends so it starts and stops
// without a click.
std::vector<short> toneSamples(int frequencyHz, int durationMs) {
  const std::size_t n = static_cast<std::size_t>(kRate) * static_cast<unsigned>(durationMs) / 1000;
  std::vector<short> samples(n);
  const std::size_t ramp = std::min<std::size_t>(kRate / 200, n / 2);
  const double step = 2 * std::numbers::pi * frequencyHz / kRate;
  for (std::size_t i = 0; i < n; ++i) {
    double gain = 0.3;
    if (ramp && i < ramp) gain *= static_cast<double>(i) / ramp;
    if (ramp && n - 1 - i < ramp) gain *= static_cast<double>(n - 1 - i) / ramp;
    samples[i] = static_cast<short>(std::lround(32767 * gain * std::sin(step * i)));
  }
  return samples;
}

// Plays the samples on the default device and waits until they have sounded; false when no
// device could be used.
bool play(const std::vector<short>& samples) {
  snd_lib_error_set_handler(quietAlsaErrors);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  struct Closer {
    snd_pcm_t* pcm;
    ~Closer() { snd_pcm_close(pcm); }
  } closer{pcm};
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         100000) < 0)
    return false;
  const short* data = samples.data();
  snd_pcm_uframes_t left = samples.size();
  while (left > 0) {
    snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, left);
    if (written < 0) written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
    if (written < 0) return false;
    data += written;
    left -= static_cast<snd_pcm_uframes_t>(written);
  }
  snd_pcm_drain(pcm);
  return true;
}

std::mutex g_toneOutputMutex;
ToneOutput g_toneOutput;

constexpr std::size_t kMaxWaitingTones = 3;

}  // namespace

ToneOutput setToneOutput(ToneOutput output) {
  std::lock_guard lock(g_toneOutputMutex);
  ToneOutput previous = std::move(g_toneOutput);
  g_toneOutput = std::move(output);
  return previous;
}

struct TonePlayer::State {
  Play play;
  std::size_t maxWaiting;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<int, int>> waiting;
  bool ending = false;
  std::thread thread;
};

TonePlayer::TonePlayer(Play play, std::size_t maxWaiting) : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  s.play = std::move(play);
  s.maxWaiting = maxWaiting;
  s.thread = std::thread([&s] {
    for (;;) {
      std::pair<int, int> tone;
      {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&s] { return s.ending || !s.waiting.empty(); });
        if (s.ending) return;
        tone = s.waiting.front();
        s.waiting.pop_front();
      }
      s.play(tone.first, tone.second);
    }
  });
}

TonePlayer::~TonePlayer() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->ending = true;
  }
  m_state->changed.notify_all();
  m_state->thread.join();
}

bool TonePlayer::play(int frequencyHz, int durationMs) {
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->waiting.size() >= m_state->maxWaiting) return false;
    m_state->waiting.emplace_back(frequencyHz, durationMs);
  }
  m_state->changed.notify_all();
  return true;
}

bool BeepAsync(int frequencyHz, int durationMs) {
  // Made at the first tone, ended with the program.
  static TonePlayer player(Beep, kMaxWaitingTones);
  return player.play(frequencyHz, durationMs);
}

void Beep(int frequencyHz, int durationMs) {
  ToneOutput output;
  {
    std::lock_guard lock(g_toneOutputMutex);
    output = g_toneOutput;
  }
  if (output) {
    output(frequencyHz, durationMs);
    return;
  }
  if (durationMs <= 0) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs);
  if (frequencyHz > 0 && frequencyHz < static_cast<int>(kRate / 2))
    play(toneSamples(frequencyHz, durationMs));
  // Without a device (or after a short play) the call still lasts the tone's duration.
  std::this_thread::sleep_until(end);
}

}  // namespace vandrel::platform
