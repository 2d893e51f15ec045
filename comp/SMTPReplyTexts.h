// The mail-submission engine's reply texts, each written once. Some keep the
// spelling clients have always seen ("chanel").
#pragma once

// The texts carry no numeric reply code; each one is paired with its code where it is sent.
inline constexpr const char* kSMTPOk = "OK";
// The leading blank lets this text, and the closing text below, follow another word directly with
// no separator added.
inline constexpr const char* kSMTPSaysHello = " says hello";
inline constexpr const char* kSMTPClosing = " Service closing transmission chanel";
inline constexpr const char* kSMTPUnknownCommand = "Syntax error, command unrecognized";
inline constexpr const char* kSMTPLineTooLong = "Line too long";
inline constexpr const char* kSMTPSyntaxError = "Syntax error in parameters or arguments";
inline constexpr const char* kSMTPEhloRequired = "Extended SMTP mode (EHLO) and AUTH command required";
inline constexpr const char* kSMTPAuthRequired = "Authentication required";
inline constexpr const char* kSMTPBadAuthType = "Unrecognized authentication type";
inline constexpr const char* kSMTPAuthOk = "Authentication successful";
inline constexpr const char* kSMTPUnknownUser = "Unknown user";
inline constexpr const char* kSMTPAuthCancelled = "Authentication cancelled";
inline constexpr const char* kSMTPUserPrompt = "VXNlcm5hbWU6";      // "Username:"
inline constexpr const char* kSMTPPasswordPrompt = "UGFzc3dvcmQ6";  // "Password:"
inline constexpr const char* kSMTPInvalidAddress = "Invalid address";
inline constexpr const char* kSMTPStartInput = "Start mail input; end with <CRLF>.<CRLF>";
inline constexpr const char* kSMTPInternalError = "SMTP Server internal error 01";
// A printf format whose one %zu must get a std::size_t; an argument of any other type is undefined
// behaviour.
inline constexpr const char* kSMTPTooLarge = "message exceeds fixed maximum message size - %zu bytes";
inline constexpr const char* kSMTPNoRecipients = "No valid recipients";
inline constexpr const char* kSMTPInvalidHeader = "Invalid Message header!";
inline constexpr const char* kSMTPTooManyHeaders = "Too many header lines";
// The three TLS texts below are sent as plain replies, and the STARTTLS word is an extension line
// that follows the greeting like the others.
inline constexpr const char* kSMTPNotWritten = "Requested action aborted: local error in processing";
// EHLO's extension lines after the greeting.
inline constexpr const char* kSMTPExtAuth = "AUTH LOGIN PLAIN";
// The same rule as the size limit above: the %zu here also reads exactly one std::size_t.
inline constexpr const char* kSMTPExtSize = "SIZE %zu";
inline constexpr const char* kSMTPExt8BitMime = "8BITMIME";
inline constexpr const char* kSMTPExtPipelining = "PIPELINING";
// TLS.
inline constexpr const char* kSMTPExtStartTls = "STARTTLS";
inline constexpr const char* kSMTPBeginTls = "Ready to start TLS";
inline constexpr const char* kSMTPAlreadyTls = "Already using TLS";
inline constexpr const char* kSMTPTlsRequired = "Use STARTTLS or the TLS port before AUTH";
