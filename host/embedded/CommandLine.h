#pragma once

// The command line of the embedded host: RunCommandString runs the command texts the tool
// sends, parsed as a CAD's command line parses typed text (a space and a carriage return both
// end a token; an empty token is Enter), or, for a text that begins with "(", as AutoLISP
// (command …) and (princ) calls whose arguments are the tokens. Commands:
//
//   -BOUNDARY  options "A" (advanced) "O" (object type) "P" (polyline), internal points "x,y",
//              Enter to finish: traces the smallest closed region of lines and polylines around
//              each point and adds its outline as a closed light-weight polyline on the current
//              layer, counter-clockwise from its lowest (then leftmost) vertex. A point in no
//              closed region adds nothing; the search for its region ends two view heights
//              round it.
//   -INSERT    block name, options "S" scale and "R" rotation (degrees), insertion point: adds
//              a reference; a block that does not exist is an error.
//   MOVE       selection "P" (previous; also "L" last, "ALL"), Enter, base point, second point
//              (Enter: the base point is the displacement): moves the selection and sets
//              LASTPOINT to the second point.
//   LEADER     points (the first carries the arrow), Enter, Enter, "N" (no annotation): adds a
//              leader with the arrow size DIMASZ × DIMSCALE and the arrow DIMLDRBLK.
//
// A leading "_" (untranslated name) and "-" (command-line form) are accepted on command names
// and options are matched case-insensitively by their abbreviations. A command that needs more
// than the text gives asks the session's input source for the point (the insertion point of
// -INSERT, the second point of MOVE). An Escape there (HostCancelled) ends the command with
// nothing done, and RunCommandString returns normally. A command that finds nothing to act on
// (MOVE without a previous selection) says so through the input source's messages and drops
// the rest of the text. Any other command or option raises HostError naming it; commands run
// to their end inside RunCommandString, so the host is idle again when it returns.

#include "host/embedded/Session.h"

#include <string_view>

namespace velmo::embedded {

void RunCommandLine(const SessionPtr& session, std::string_view text);

}  // namespace velmo::embedded
