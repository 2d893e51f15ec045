// A minimal protocol engine for testing the server framework: it greets,
// echoes command lines, reads a multi-line message, sends a long listing and
// can fail on demand. It lives with the tests and never in the product.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/Trim.h"
#include "base/gwError.h"
#include "comp/DotStuffing.h"
#include "comp/gwServer.h"
#include "comp/gwServerClientThread.h"

class TEchoThread : public TgwServerClientThread {
public:
  explicit TEchoThread(std::size_t maxMsgSize) : FMaxMsgSize(maxMsgSize) { FServiceName = "ECHO"; }

protected:
  void Greet() override { SendAnswer(200, "Echo server ready"); }

  std::optional<TgwCommandMatch> FindCommand(std::string_view line) const override {
    return FindCommandIn(Commands(), line);
  }
  void RunCommand(std::size_t index, const std::string& arg) override {
    RunCommandIn(Commands(), *this, index, arg);
  }
  // Any other line comes back as it was sent.
  void ReplyUnknownCommand() override { SendAnswer(250, Trim(LastIn())); }
  void ReplyLineTooLong() override { SendAnswer(500, "Line too long"); }
  void ReplyServiceUnavailable(std::string_view reason) override { SendAnswer(400, reason); }

private:
  static std::span<const TgwCommand<TEchoThread>> Commands() {
    using T = TEchoThread;
    static constexpr TgwCommand<T> table[] = {
        {"QUIT", &T::ProcessQUIT, cmdEndsSession},
        {"MSG", &T::ProcessMSG},
        {"LIST", &T::ProcessLIST},
        {"PASS", &T::ProcessPASS, cmdSecretArg},
        {"AUTHINFO PASS", &T::ProcessPASS, cmdSecretArg},
        {"SECRET", &T::ProcessSECRET},
        {"FAIL", &T::ProcessFAIL},
        {"UTC", &T::ProcessUTC},
    };
    return table;
  }

  void ProcessQUIT(const std::string&) { SendAnswer(205, "Bye"); }
  void ProcessPASS(const std::string&) { SendAnswer(281, "Password accepted"); }
  // A secret answered on a line of its own, as AUTH LOGIN does it.
  void ProcessSECRET(const std::string&) {
    SendAnswer(334, "Go on");
    MaskNextIn();
    const TgwReadLine answer = ReadLn();
    if (answer.Status != lsLine) return;
    SendAnswer(235, std::to_string(Trim(answer.Line).size()) + " bytes taken");
  }
  void ProcessFAIL(const std::string&) { throw EgwError("Unable open base"); }
  void ProcessUTC(const std::string&) { SendAnswer(250, std::to_string(UTCOffset())); }

  void ProcessMSG(const std::string&) {
    SendAnswer(340, "Send message, end with \".\"");
    const TgwReadMsgResult msg = ReadMsg(FMaxMsgSize);
    if (!msg.Complete) return;
    if (msg.TooLarge) {
      SendAnswer(441, "Message too large");
      return;
    }
    const std::string text = DotUnstuff(msg.Text);
    SendAnswer(240, std::to_string(text.size()) + " bytes received");
    Write(DotStuff(text) + ".\r\n");
  }

  // The whole listing in one line write, as a traffic line shows it.
  void ProcessLIST(const std::string& arg) {
    const int count = arg.empty() ? 3 : std::stoi(arg);
    std::string text = "215 Listing follows\r\n";
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    text += ".";
    WriteLn(text);
  }

  std::size_t FMaxMsgSize;
};

class TEchoServer : public TgwServer {
public:
  ~TEchoServer() override { Close(); }
  std::size_t MaxMsgSize = 1024 * 1024;

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override {
    return std::make_unique<TEchoThread>(MaxMsgSize);
  }
};
