// Connection load tool for the listening server and its session threads,
// run against the test engine host (tests/e2e/echo_host_main.cpp) on
// loopback only. Bounded in connections and time. It measures:
//  - N concurrent connections, all greeted, none refused;
//  - line round trips per second over all of them;
//  - the server's resident memory per idle connection;
//  - clients that vanish mid-line and clients that send random bytes;
//  - the server's threads and descriptors before and after, and that it
//    still answers afterwards.
// Prints one "name value" line per figure; exits non-zero when a check fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TOptions {
  int Port = 0;
  int Pid = 0;
  int Connections = 1000;
  int Rounds = 50;
  int Vanishing = 200;
  int Random = 200;
  int CacheSize = 7;
  int MaxSeconds = 120;
  bool CheckTargets = false;  // the speed and memory targets, for full-size runs
};

struct TProcessCounts {
  long RssKiB = 0;
  int Threads = 0;
  int Fds = 0;
};

TProcessCounts Counts(int pid) {
  TProcessCounts counts;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> counts.RssKiB;
    if (key == "Threads:") status >> counts.Threads;
    std::getline(status, key);
  }
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); ++it)
    ++counts.Fds;
  return counts;
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Reads one line (blocking, with a deadline); "" on close or time-out.
std::string ReadLine(int fd, std::string& buffer, int timeoutMs = 10000) {
  for (;;) {
    const std::size_t lf = buffer.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer.substr(0, lf + 1);
      buffer.erase(0, lf + 1);
      return line;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return "";
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return "";
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

bool SendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

struct TConn {
  int Fd = -1;
  std::string In;
  int Round = 0;
};

bool Expired(Clock::time_point deadline) { return Clock::now() > deadline; }

// Every connection sends a line, waits for its echo, and so on for `rounds`.
// Returns the number of failed connections.
int RoundTrips(std::vector<TConn>& conns, int rounds, Clock::time_point deadline) {
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  int pending = 0;
  int failed = 0;
  for (std::size_t i = 0; i < conns.size(); ++i) {
    epoll_event ev{EPOLLIN, {.u64 = i}};
    ::epoll_ctl(ep, EPOLL_CTL_ADD, conns[i].Fd, &ev);
    if (!SendAll(conns[i].Fd, "ping " + std::to_string(i) + " 0\r\n")) ++failed; else ++pending;
  }
  std::vector<epoll_event> events(256);
  while (pending > 0 && !Expired(deadline)) {
    const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1000);
    for (int k = 0; k < n; ++k) {
      const std::size_t i = events[static_cast<std::size_t>(k)].data.u64;
      TConn& c = conns[i];
      char chunk[4096];
      const ssize_t got = ::recv(c.Fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got <= 0) {
        if (got < 0 && errno == EAGAIN) continue;
        ::epoll_ctl(ep, EPOLL_CTL_DEL, c.Fd, nullptr);
        --pending;
        ++failed;
        continue;
      }
      c.In.append(chunk, static_cast<std::size_t>(got));
      std::size_t lf;
      while ((lf = c.In.find('\n')) != std::string::npos) {
        const std::string line = c.In.substr(0, lf + 1);
        c.In.erase(0, lf + 1);
        const std::string want = "250 ping " + std::to_string(i) + " " + std::to_string(c.Round) + "\r\n";
        if (line != want) {
          ::epoll_ctl(ep, EPOLL_CTL_DEL, c.Fd, nullptr);
          --pending;
          ++failed;
          break;
        }
        if (++c.Round == rounds) {
          ::epoll_ctl(ep, EPOLL_CTL_DEL, c.Fd, nullptr);
          --pending;
          break;
        }
        SendAll(c.Fd, "ping " + std::to_string(i) + " " + std::to_string(c.Round) + "\r\n");
      }
    }
  }
  ::close(ep);
  return failed + pending;
}

// Connect, take the greeting, then go away in the middle of a line with a reset.
int Vanishing(int port, int count) {
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const int fd = Connect(port);
    if (fd < 0) {
      ++failed;
      continue;
    }
    std::string buffer;
    if (ReadLine(fd, buffer).rfind("200 ", 0) != 0) ++failed;
    SendAll(fd, "a line that never ends " + std::to_string(i));
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
  }
  return failed;
}

// Random bytes, zero bytes and over-long lines included, then close.
int RandomBytes(int port, int count) {
  std::mt19937 rng(12345);
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const int fd = Connect(port);
    if (fd < 0) {
      ++failed;
      continue;
    }
    std::string noise(1024 + rng() % 16384, '\0');
    for (auto& c : noise) c = static_cast<char>(rng() & 0xFF);
    if (i % 10 == 0) noise += std::string(70000, 'x');  // past the line cap
    SendAll(fd, noise);
    ::shutdown(fd, SHUT_WR);
    // Drain what the server answers, so that it is never stuck writing.
    std::string sink;
    while (!ReadLine(fd, sink, 2000).empty()) sink.clear();
    ::close(fd);
  }
  return failed;
}

bool ServerAnswers(int port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  std::string buffer;
  const bool greeted = ReadLine(fd, buffer).rfind("200 ", 0) == 0;
  const bool echoed = SendAll(fd, "still there\r\n") && ReadLine(fd, buffer) == "250 still there\r\n";
  SendAll(fd, "QUIT\r\n");
  ReadLine(fd, buffer);
  ::close(fd);
  return greeted && echoed;
}

// Ended sessions release their threads and descriptors shortly after; wait
// for the counts to settle at or below the limits.
TProcessCounts Settled(int pid, int maxThreads, int maxFds) {
  TProcessCounts now;
  for (int i = 0; i < 150; ++i) {
    now = Counts(pid);
    if (now.Threads <= maxThreads && now.Fds <= maxFds) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return now;
}

TOptions Parse(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (key == "--port") o.Port = value;
    else if (key == "--pid") o.Pid = value;
    else if (key == "--connections") o.Connections = value;
    else if (key == "--rounds") o.Rounds = value;
    else if (key == "--vanishing") o.Vanishing = value;
    else if (key == "--random") o.Random = value;
    else if (key == "--cache-size") o.CacheSize = value;
    else if (key == "--max-seconds") o.MaxSeconds = value;
    else if (key == "--check-targets") o.CheckTargets = value != 0;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o = Parse(argc, argv);
  if (o.Port <= 0 || o.Pid <= 0) {
    std::fprintf(stderr, "usage: mg_load --port N --pid PID [--connections 1000] [--rounds 50]\n"
                         "       [--vanishing 200] [--random 200] [--cache-size 7] [--max-seconds 120]\n"
                         "       [--check-targets 1]\n");
    return 2;
  }
  // Bounded: never more than a few thousand connections, never for long.
  o.Connections = std::min(o.Connections, 5000);
  o.MaxSeconds = std::min(o.MaxSeconds, 600);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  const auto deadline = Clock::now() + std::chrono::seconds(o.MaxSeconds);

  const TProcessCounts before = Counts(o.Pid);
  std::vector<TConn> conns;
  int refused = 0;
  for (int i = 0; i < o.Connections && !Expired(deadline); ++i) {
    TConn c;
    c.Fd = Connect(o.Port);
    if (c.Fd < 0) {
      ++refused;
      continue;
    }
    conns.push_back(std::move(c));
  }
  int notGreeted = 0;
  for (auto& c : conns)
    if (ReadLine(c.Fd, c.In).rfind("200 ", 0) != 0) ++notGreeted;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const TProcessCounts idle = Counts(o.Pid);
  const double perConnKiB =
      conns.empty() ? 0 : static_cast<double>(idle.RssKiB - before.RssKiB) / static_cast<double>(conns.size());

  const auto start = Clock::now();
  const int roundFailures = RoundTrips(conns, o.Rounds, deadline);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double rate = seconds > 0 ? static_cast<double>(conns.size()) * o.Rounds / seconds : 0;
  for (auto& c : conns) {
    SendAll(c.Fd, "QUIT\r\n");
    ::close(c.Fd);
  }

  const int vanishFailures = Vanishing(o.Port, o.Vanishing);
  const int randomFailures = RandomBytes(o.Port, o.Random);
  const bool answers = ServerAnswers(o.Port);
  const TProcessCounts after = Settled(o.Pid, before.Threads + o.CacheSize, before.Fds);

  std::printf("connections %zu\nrefused %d\nnot_greeted %d\nround_trip_failures %d\n", conns.size(),
              refused, notGreeted, roundFailures);
  std::printf("round_trips_per_second %.0f\n", rate);
  std::printf("rss_before_kib %ld\nrss_idle_kib %ld\nrss_per_idle_connection_kib %.1f\n", before.RssKiB,
              idle.RssKiB, perConnKiB);
  std::printf("threads_before %d\nthreads_idle %d\nthreads_after %d\n", before.Threads, idle.Threads,
              after.Threads);
  std::printf("fds_before %d\nfds_idle %d\nfds_after %d\n", before.Fds, idle.Fds, after.Fds);
  std::printf("vanishing_failures %d\nrandom_failures %d\nanswers_after %s\n", vanishFailures,
              randomFailures, answers ? "yes" : "no");

  bool ok = refused == 0 && notGreeted == 0 && roundFailures == 0 && vanishFailures == 0 &&
            randomFailures == 0 && answers && after.Threads <= before.Threads + o.CacheSize &&
            after.Fds <= before.Fds && static_cast<int>(conns.size()) == o.Connections;
  if (o.CheckTargets) ok = ok && rate >= 20000 && perConnKiB < 64;
  std::printf("result %s\n", ok ? "pass" : "FAIL");
  return ok ? 0 : 1;
}
