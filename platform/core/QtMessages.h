#pragma once
// Qt's own messages. The image plugins say on standard error what they think of each picture
// they decode ("qt.gui.imageio.jpeg: Corrupt JPEG data: premature end of data segment",
// "QTgaHandler::canRead(): Image type (non-TrueVision 2.0) not supported"): a search of a
// camera card would bury the program's own lines under them, and the program already says
// itself which picture it could not decode. Both programs drop that chatter and pass every
// other message on as Qt would show it.
//
// Threads: InstallQtMessageFilter on the main thread before any other thread starts; the
// filter then runs on whichever thread Qt reports from (the decoders' included).
#include <QString>
#include <QtGlobal>

namespace platform {

// Installs the filter (once; a second call changes nothing). The messages of the
// qt.gui.imageio categories and the image handlers' uncategorised warnings ("Q...Handler::...")
// are dropped unless QT_LOGGING_RULES, as read now, turns on the category they belong to
// ("qt.gui.imageio*=true", for debugging a picture); every other message goes to the handler
// that was there before (Qt's own: standard error).
void InstallQtMessageFilter();

// Whether the filter drops a message of `type`, in `category` ("default" or nullptr: none),
// saying `text`, under the logging rules `rules` (QT_LOGGING_RULES's text: "pattern[.type]=
// true|false" separated by ";" or new lines, the last one that matches deciding).
bool IsDroppedQtMessage(QtMsgType type, const char* category, const QString& text, const QString& rules);

}  // namespace platform
