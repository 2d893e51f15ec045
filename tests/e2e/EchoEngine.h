// A minimal protocol engine for testing the server framework: it greets,
// echoes command lines, reads a multi-line message, sends a long listing and
// can fail on demand. It lives with the tests and never in the product.
#pragma once

#include <memory>
#include <string>

#include "comp/DotStuffing.h"
#include "base/gwError.h"
#include "comp/gwServer.h"
#include "comp/gwServerClientThread.h"

class TEchoThread : public TgwServerClientThread {
public:
  explicit TEchoThread(std::size_t maxMsgSize) : FMaxMsgSize(maxMsgSize) {
    FServiceName = "ECHO";
    SetSecretCommands({"PASS ", "AUTHINFO PASS "});
  }

protected:
  void ClientExecute() override {
    if (!Connected()) return;
    Prepare();
    SendAnswer(200, "Echo server ready");
    TgwServerClientThread::ClientExecute();
    UnPrepare();
  }

  void HandleRecivedCommand(const std::string& raw) override {
    TgwServerClientThread::HandleRecivedCommand(raw);
    if (Terminated() || !Connected()) return;
    std::string rest;
    if (IsCommand("QUIT", raw)) {
      SendAnswer(205, "Bye");
      CloseConnection();
    } else if (IsCommand("MSG", raw)) {
      ReceiveMessage();
    } else if (IsCommand("LIST", raw, rest)) {
      SendListing(rest.empty() ? 3 : std::stoi(rest));
    } else if (IsCommand("PASS", raw) || IsCommand("AUTHINFO PASS", raw)) {
      SendAnswer(281, "Password accepted");
    } else if (IsCommand("SECRET", raw)) {
      SendAnswer(334, "Go on");
      MaskNextIn();
    } else if (IsCommand("FAIL", raw)) {
      throw EgwError("Unable open base");
    } else if (IsCommand("UTC", raw)) {
      SendAnswer(250, std::to_string(UTCOffset()));
    } else {
      IsCommand("", raw, rest);
      SendAnswer(250, rest);
    }
  }

private:
  void ReceiveMessage() {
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

  void SendListing(int count) {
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
