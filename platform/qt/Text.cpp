// Text compared as Qt compares it for the user.
#include "platform/Text.h"

#include <QFile>
#include <QString>

int CompareIgnoringCase(const std::string& a, const std::string& b) {
  return QFile::decodeName(QByteArray::fromStdString(a))
      .compare(QFile::decodeName(QByteArray::fromStdString(b)), Qt::CaseInsensitive);
}
