// The note forms' token: one secret of the server, which the forms carry
// and the changing actions require, so that a page of another site cannot
// change notes through the user's browser. Every worker checks the same
// token, and a restart keeps it: it lives in a key file in the temp folder
// that only this user may read.
#pragma once
#include <string>

namespace kivo {

// The request parameter that carries the form token.
inline constexpr const char* kAnnotationTokenParam = "AK";
// The key file in the temp folder (mode 0600).
inline constexpr const char* kAnnotationKeyFile = "kivoserv.notekey";

// Takes the token from the folder's key file, or makes a new one and keeps
// it there when the file is missing or not a key of this user's alone.
// Called once before the workers are started, so that they share it; a
// token that cannot be kept still serves this run. False when no token
// could be had (then no change is accepted).
bool loadAnnotationToken(const std::string& folder);

// The token (hex text); a process that loaded none makes its own.
const std::string& annotationToken();
// Whether the text is the token.
bool annotationTokenMatches(const char* text);

}  // namespace kivo
