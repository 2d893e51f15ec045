// This machine's name, as greetings and Message-IDs show it.
#pragma once

#include <string>

// "localhost" when the system cannot tell.
std::string LocalHostName();
