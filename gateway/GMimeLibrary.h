// GMime wants one initialisation per process before any parser or stream is
// made; every user of it in the gateways calls this first.
#pragma once

void EnsureGMime();
