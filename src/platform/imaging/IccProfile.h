#pragma once

// ICC colour profiles carried from a source picture to its JPEG copy. Only the profile
// travels; the pixels keep the colour space they were taken in.

#include <string>
#include <string_view>

// A profile whose header is there, whose declared size is its length and whose signature is
// "acsp". Anything else is dropped rather than written into a copy.
bool isWellFormedIccProfile(std::string_view profile);

// The profile spread over the JPEG's APP2 "ICC_PROFILE" segments, joined in sequence order;
// empty when there is none or the chain is incomplete, inconsistent or not well formed.
std::string jpegIccProfile(std::string_view jpeg);

// The JPEG with the profile written as APP2 segments after SOI (and its JFIF APP0, when
// there is one); the JPEG unchanged for an empty profile. The caller passes a well-formed
// profile of at most 255 segments.
std::string withIccProfile(std::string_view jpeg, std::string_view profile);
