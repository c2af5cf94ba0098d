// The library view's images (TBIMG), its tool bar frame (TOOLBAR) and the
// overview of its images (GIFS).
#pragma once
#include "base/util/record.h"
#include "base/web/toolbar.h"

#include <cstdio>
#include <memory>
#include <string>

namespace kivo {

class CgiData;
class kvoConfig;

class LibToolbar : public ErrorRecord {
 public:
  LibToolbar();

  void setImage(long number) { image_ = number; }
  void setAltImage(long number) { altImage_ = number; }
  // The lower of the two numbers that names an image; 1 when found.
  int findImage();
  // "Content-Length: n", the empty line and the found image.
  int writeImage(FILE* stream) const;
  // IM as "requested[,alternative]"; 1 when the first number was read.
  int parseImageParam(CgiData& cgi);
  int sendImage(CgiData& cgi);
  int showGifs(CgiData& cgi);
  int showToolbar(CgiData& cgi, const kvoConfig& config);
  // A page end with the company logo.
  int closePage(CgiData& cgi, const kvoConfig& config);
  const char* getError() const { return errorText(); }

 private:
  Toolbar images_;
  long image_ = 0, altImage_ = 0;
};

// Null when memory is short.
std::unique_ptr<LibToolbar> newLibToolbar();

// A link to one of the library view's images: protocol, self URL, the
// system release as VR and the number.
std::string libImageLink(const CgiData& cgi, int number);
// The same escaped for an attribute.
std::string libImageUrl(const CgiData& cgi, int number);

}  // namespace kivo
