#include "bridge/error_text.hpp"

#include <cerrno>
#include <cstring>

namespace sorvel::bridge {

std::string describeError(int errnum) {
  // The failures a save meets in practice, worded as the German C library does.
  switch (errnum) {
    case ENOSPC:
      return "Auf dem Gerät ist kein Speicherplatz mehr verfügbar";
    case EDQUOT:
      return "Der zugewiesene Plattenplatz (Quota) ist überschritten";
    case EIO:
      return "Eingabe-/Ausgabefehler";
    case EACCES:
      return "Keine Berechtigung";
    case EPERM:
      return "Die Operation ist nicht erlaubt";
    case EROFS:
      return "Dateisystem ist nur lesbar";
    case ENOENT:
      return "Datei oder Verzeichnis nicht gefunden";
    case ENOTDIR:
      return "Ist kein Verzeichnis";
    case ENAMETOOLONG:
      return "Der Dateiname ist zu lang";
    case EFBIG:
      return "Die Datei ist zu groß";
    case ENOMEM:
      return "Nicht genügend Hauptspeicher verfügbar";
    case EMFILE:
      return "Zu viele offene Dateien";
    case EEXIST:
      return "Die Datei existiert bereits";
    case ESTALE:
      return "Veraltete Dateizugriffsnummer (NFS)";
    case EAGAIN:
      return "Die Ressource ist zur Zeit nicht verfügbar";
    case EINVAL:
      return "Das Argument ist ungültig";
    case noFreeNameError:
      return "Kein freier Dateiname mehr für diesen Namen";
    default:
      break;
  }
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = ::strerror_r(errnum, buffer, sizeof buffer);
  return text ? std::string(text) : "Unbekannter Fehler " + std::to_string(errnum);
}

}  // namespace sorvel::bridge
