#pragma once
// The language of the system's own messages ("No such file or directory" and the like, which
// error texts quote), taken from the environment as the user's other programs take it.

namespace mercavo::platform {

// Sets the messages locale from the environment (LC_ALL, LC_MESSAGES, then LANG) and has the
// system's messages come as UTF-8. Only the messages follow it: numbers, dates and character
// classes stay as they were, so every number the program writes or reads keeps its form. A
// locale the system does not have leaves the messages in English. Call once at start, before
// other threads run.
void use_environment_message_language();

}  // namespace mercavo::platform
