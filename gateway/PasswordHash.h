// Users-file passwords: clear text, or a crypt(3) hash ("$6$..." SHA-512,
// "$y$..." yescrypt) that logins are compared through. Reading the users
// file and the login dialogues are left to their own concepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether a stored password is written as a hash: "$", a method id of
// letters and digits, "$". Such a value is never compared as clear text,
// so a damaged hash refuses every login instead of accepting its own text.
bool IsPasswordHash(std::string_view stored);

// Whether `given` is the password `stored` describes. An empty stored
// password matches nothing; a hash libcrypt cannot use matches nothing.
bool PasswordMatches(std::string_view stored, std::string_view given);

// Whether a stored hash has the shape libcrypt gives its own hashes, so that
// some password can match it (a sysop's check; logins use PasswordMatches).
bool IsUsablePasswordHash(std::string_view stored);

enum class TPasswordMethod { Yescrypt, Sha512 };

// The crypt(3) hash of `password` with a fresh random salt; nothing when
// libcrypt does not offer the method.
std::optional<std::string> HashPassword(std::string_view password, TPasswordMethod method);
