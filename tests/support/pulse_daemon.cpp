#include "support/pulse_daemon.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <numbers>

#include "support/main_loop_wait.hpp"
#include "support/run_process.hpp"

namespace sorvel::test {

PulseDaemon::PulseDaemon(const std::vector<std::string>& modules) {
  // Where clients look by default, and what the engine's web process sandbox lets through.
  folder_ = std::filesystem::path(g_get_user_runtime_dir()) / "pulse";
  std::filesystem::create_directories(folder_);
  socket_ = (folder_ / "native").string();
  const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
  std::vector<const char*> argv = {"pulseaudio",      "-n", "--daemonize=no", "--exit-idle-time=-1",
                                   "--disallow-exit", "-L", native.c_str()};
  for (const auto& module : modules) {
    argv.push_back("-L");
    argv.push_back(module.c_str());
  }
  // SORVEL_TEST_PULSE_LOG=FOLDER: the daemon logs at debug level there, for
  // finding where a captured stream broke.
  std::string logTarget;
  if (const char* logs = g_getenv("SORVEL_TEST_PULSE_LOG")) {
    logTarget = "--log-target=newfile:" + (std::filesystem::path(logs) / "pulseaudio.log").string();
    argv.push_back("--log-level=debug");
    argv.push_back("--log-time");
    argv.push_back(logTarget.c_str());
  }
  argv.push_back(nullptr);
  GErrorPtr error;
  process_ = GObjectPtr<GSubprocess>::adopt(
      g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, OutError(error)));
  if (error) error_ = error->message;
  g_setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), TRUE);
}

PulseDaemon::~PulseDaemon() {
  g_unsetenv("PULSE_SERVER");
  if (process_) {
    g_subprocess_force_exit(process_.get());
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
}

::testing::AssertionResult PulseDaemon::ready(const std::string& source, const std::string& sink) {
  if (!process_) return ::testing::AssertionFailure() << "pulseaudio did not start: " << error_;
  const bool up = runUntil(
      [&] {
        return runProcess({"pactl", "set-default-source", source}).exitStatus == 0;
      },
      20s);
  if (!up) return ::testing::AssertionFailure() << "pulseaudio does not answer";
  if (!sink.empty() && runProcess({"pactl", "set-default-sink", sink}).exitStatus != 0) {
    return ::testing::AssertionFailure() << "no sink " << sink;
  }
  return ::testing::AssertionSuccess();
}

std::filesystem::path freshFifo(const std::string& name) {
  auto fifo = std::filesystem::path(g_get_user_runtime_dir()) / name;
  std::error_code ignored;
  std::filesystem::remove(fifo, ignored);
  return fifo;
}

PipeToneWriter::PipeToneWriter(const std::filesystem::path& fifo, int rate, double frequency,
                               double amplitude) {
  // The pipe source holds the FIFO open for reading once it has loaded.
  runUntil([&] { return std::filesystem::exists(fifo); }, 20s);
  fd_.reset(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd_.valid()) return;
  ::fcntl(fd_.get(), F_SETPIPE_SZ, 1 << 15);
  thread_ = std::thread([this, rate, frequency, amplitude] {
    using clock = std::chrono::steady_clock;
    constexpr int kChunk = 480;
    // Ahead of real time by this much (s) only, and never catching up on a
    // wait: the source hands on whatever the pipe holds at once, so a backlog
    // (a second's lead, or the pipe filling while nobody records) reached the
    // engine as a burst faster than real time, which it had to drop samples
    // from, as no microphone ever makes it do.
    constexpr double kLead = 0.1;
    float chunk[kChunk];
    long long written = 0;
    double phase = 0;
    auto start = clock::now();
    const double step = 2 * std::numbers::pi * frequency / rate;
    while (!stop_) {
      for (float& sample : chunk) {
        sample = float(amplitude * std::sin(phase));
        phase = std::fmod(phase + step, 2 * std::numbers::pi);
      }
      const char* at = reinterpret_cast<const char*>(chunk);
      std::size_t left = sizeof chunk;
      while (left && !stop_) {
        // Waits for room a little at a time, so a stalled reader never keeps
        // the writer from stopping.
        pollfd room{fd_.get(), POLLOUT, 0};
        if (::poll(&room, 1, 50) <= 0) continue;
        const ssize_t n = ::write(fd_.get(), at, left);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) return;
        at += n;
        left -= std::size_t(n);
      }
      written += kChunk;
      auto due = start + std::chrono::duration<double>(double(written) / rate - kLead);
      if (clock::now() - due > 50ms) {
        start += std::chrono::duration_cast<clock::duration>(clock::now() - due);
        due = clock::now();
      }
      std::this_thread::sleep_until(std::chrono::time_point_cast<clock::duration>(due));
    }
  });
}

PipeToneWriter::~PipeToneWriter() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

PulseRecording::PulseRecording(const std::string& source, int rate,
                               const std::filesystem::path& file)
    : file_(file) {
  const std::string device = "--device=" + source;
  const std::string rateArg = "--rate=" + std::to_string(rate);
  const char* argv[] = {"parec",        device.c_str(),  "--raw",       "--format=float32le",
                        "--channels=1", rateArg.c_str(), file_.c_str(), nullptr};
  process_ =
      GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, nullptr));
}

PulseRecording::~PulseRecording() { stop(); }

std::vector<float> PulseRecording::stop() {
  if (process_) {
    g_subprocess_send_signal(process_.get(), SIGINT);
    g_subprocess_wait(process_.get(), nullptr, nullptr);
    process_.reset();
  }
  std::vector<float> samples;
  std::error_code error;
  const auto size = std::filesystem::file_size(file_, error);
  if (error) return samples;
  samples.resize(size / sizeof(float));
  if (FILE* f = std::fopen(file_.c_str(), "rb")) {
    samples.resize(std::fread(samples.data(), sizeof(float), samples.size(), f));
    std::fclose(f);
  }
  return samples;
}

ToneBreaks toneBreaks(const std::vector<float>& samples, int rate, double frequency,
                      double tolerance, std::size_t edge) {
  ToneBreaks result;
  const double c = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  std::size_t last = 0;
  for (std::size_t n = edge + 2; n + edge < samples.size(); ++n) {
    const double e = std::abs(samples[n] - (c * samples[n - 1] - samples[n - 2]));
    result.worst = std::max(result.worst, e);
    if (e <= tolerance) continue;
    if (result.at.empty() || n - last > std::size_t(rate / 100))
      result.at.push_back(double(n) / rate);
    last = n;
  }
  return result;
}

}  // namespace sorvel::test
