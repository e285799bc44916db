// How the module marks its one exported function. Everything else is built
// with hidden visibility.
#pragma once

#if defined(_WIN32)
#define TESTORA_EXPORT extern "C" __declspec(dllexport)
#else
#define TESTORA_EXPORT extern "C" __attribute__((visibility("default")))
#endif
