// The matcher that fills a name template from variables taken out of a name:
// shared by the file dialogs and the script function of the same job.
#pragma once

#include <cstdint>
#include <string>

// Matches text against a pattern of variables ("$A" to "$Z", each followed
// by a delimiter or the end) and fills the template with what they captured.
// 1 when the template was filled or needs nothing, 0 when the text does not
// match (the template is then unchanged). Null or empty delimiters are the 17
// characters ".,:;/\()-_[]{}|<>".
int32_t ApplyTemplateVars(const char* text, const char* pattern, std::string& tmpl, const char* delimiters);
