#include "app/paste.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSaveFile>
#include <QUrl>

namespace quillon {
namespace {

std::optional<QByteArray> EncodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
  return bytes;
}

// A file under its final name is always whole: it is written under another
// name and renamed.
bool WriteWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) return false;
  return file.commit();
}

}  // namespace

std::string PastedImageFolder() {
  const QByteArray data_home = qgetenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as desktops ignore it: it would
  // depend on the folder the program was started from.
  const QString base =
      !data_home.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(data_home))
          ? QString::fromLocal8Bit(data_home)
          : QDir::homePath() + "/.local/share";
  return (base + "/quillon-gfx/pasted").toStdString();
}

std::optional<std::string> KeepPastedImage(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  const std::optional<QByteArray> png = EncodePng(image);
  if (!png) return std::nullopt;
  const QString folder = QString::fromStdString(PastedImageFolder());
  if (!QDir().mkpath(folder)) return std::nullopt;
  const QString name = QCryptographicHash::hash(*png, QCryptographicHash::Sha256).toHex();
  const QString path = folder + "/" + name + ".png";
  // The same picture pasted again finds its file: the name is its content.
  if (!QFile::exists(path) && !WriteWhole(path, *png)) return std::nullopt;
  return path.toStdString();
}

std::vector<std::string> PastedPaths(const QMimeData& data) {
  std::vector<std::string> paths;
  if (data.hasUrls()) {
    for (const QUrl& url : data.urls()) {
      paths.push_back((url.isLocalFile() ? url.toLocalFile() : url.toString()).toStdString());
    }
    return paths;
  }
  if (!data.hasImage()) return paths;
  if (std::optional<std::string> kept = KeepPastedImage(qvariant_cast<QImage>(data.imageData()))) {
    paths.push_back(*kept);
  }
  return paths;
}

}  // namespace quillon
