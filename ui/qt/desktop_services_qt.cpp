/*
 * Implements the launcher's desktop services on Qt, preferring session D-Bus services and falling
 * back to Qt or xdg-open. Folder picking tries the desktop portal's FileChooser and turns to
 * QFileDialog only when the portal gives no answer at all, such as no bus, an interface older than
 * version 3 or a failed call. A cancelled portal dialog counts as an answer. Showing a file asks
 * FileManager1 to select it, else runs xdg-open on its folder. Copying checks that the clipboard
 * reads the text back, and install_russian_translations sets the default locale and loads Qt's own
 * Russian strings.
 */
#include "ui/qt/desktop_services_qt.hpp"
#include "ui/qt/translations.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <optional>

#include "app/log.hpp"

namespace zelvo::launcher {

namespace {

// A file manager that does not answer within this time is treated as absent.
constexpr int kFileManagerTimeoutMs = 3000;
// xdg-open still running after this long has started a file manager that
// runs in its foreground.
constexpr int kOpenerWaitMs = 5000;
// Bounds the portal's property query and its OpenFile call; the time the user spends in the dialog
// is not bounded by it.
constexpr int kPortalProbeTimeoutMs = 2000;

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";

// True only for a proper reply within the timeout, so an error or a missing service leaves the
// caller to its fallback; ShowItems gets the file's URI and an empty startup id.
bool show_in_file_manager(const QString& file) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
  const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, kFileManagerTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

// Opens the folder with xdg-open; true when it succeeded, or still runs the
// file manager it started in its foreground when the wait ends.
bool open_with_xdg_open(const QString& folder) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return false;
  // On the heap because a process that is still running must outlive this function.
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({folder});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // The local loop waits for whichever comes first: the process ends, it fails, or the timer
  // fires; user input is held back meanwhile.
  QEventLoop wait;
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
  QObject::connect(process, &QProcess::finished, &wait, &QEventLoop::quit);
  QObject::connect(process, &QProcess::errorOccurred, &wait, &QEventLoop::quit);
  process->start();
  if (!process->waitForStarted(kOpenerWaitMs)) {
    delete process;
    return false;
  }
  timeout.start(kOpenerWaitMs);
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  // Still running after the wait is taken as a foreground file manager started by xdg-open, and
  // counts as success.
  if (process->state() != QProcess::NotRunning) {
    // Left to run; it deletes itself when the file manager ends.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
  }
  // Otherwise only a normal exit with code 0 counts as opened.
  const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  delete process;
  return ok;
}

// The reply of the portal's dialog, delivered as the Request's Response signal.
class PortalResponse : public QObject {
  Q_OBJECT
 public:
  // Stays empty until the Response signal arrives, which tells the wait below whether it must
  // still block.
  std::optional<uint> code;
  QVariantMap results;
  QEventLoop loop;

 public slots:
  void response(uint response_code, const QVariantMap& response_results) {
    code = response_code;
    results = response_results;
    loop.quit();
  }
};

// The portal's FileChooser version, 0 when the session has none.
uint portal_version(QDBusConnection& bus) {
  QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QString::fromLatin1(kFileChooser) << QStringLiteral("version");
  const QDBusMessage reply = bus.call(get, QDBus::BlockWithGui, kPortalProbeTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  // The property comes back wrapped in a D-Bus variant; a missing or non-numeric value unwraps to
  // 0.
  return reply.arguments().front().value<QDBusVariant>().variant().toUInt();
}

// The portal's folder chooser: the chosen folder, "" when the user cancelled,
// nothing when there is no portal dialog to show.
std::optional<QString> pick_folder_with_portal(const QString& title, const QString& initial,
                                               QWidget* parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  // Choosing folders came with version 3 of the interface.
  const uint version = portal_version(bus);
  if (version < 3) return std::nullopt;

  // A random 32-bit number as 8 zero-padded hex digits after a fixed prefix; the request path is
  // built from it, so it is known before the call.
  const QString token =
      QStringLiteral("zelvo%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
  // The bus's unique name without its leading colon and with dots as underscores, e.g. ":1.42"
  // gives "1_42" and the handle ".../request/1_42/<token>".
  QString sender = bus.baseService().mid(1);
  sender.replace('.', '_');
  QString handle = QStringLiteral("%1/request/%2/%3").arg(kPortalPath, sender, token);
  PortalResponse response;
  // Listened to before the call, so an answer cannot come first.
  const auto listen = [&](const QString& path) {
    return bus.connect(kPortalService, path, "org.freedesktop.portal.Request", "Response",
                       &response, SLOT(response(uint, QVariantMap)));
  };
  listen(handle);

  QVariantMap options{{"handle_token", token},
                      {"directory", true},
                      {"modal", true},
                      {"accept_label", QStringLiteral("Выбрать")}};
  // Sent as the file name's bytes in the file system's encoding with a trailing NUL.
  if (!initial.isEmpty()) options.insert("current_folder", QFile::encodeName(initial) + '\0');
  // Only on X11 is the parent named, as "x11:" with the window id in hex; elsewhere the empty id
  // leaves the dialog without a parent.
  const QString parent_id = parent && QGuiApplication::platformName() == QLatin1String("xcb")
                                ? QStringLiteral("x11:%1").arg(parent->window()->winId(), 0, 16)
                                : QString();
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kFileChooser,
                                                     "OpenFile");
  call << parent_id << title << options;
  // The reply carries the request's object path; an error or an empty reply sends the caller to
  // Qt's dialog.
  const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, kPortalProbeTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    log_printf("window: the desktop portal's folder dialog failed: %s",
               reply.errorMessage().toUtf8().constData());
    return std::nullopt;
  }
  const QString returned = reply.arguments().front().value<QDBusObjectPath>().path();
  // When the portal answers with a different request path than the one predicted, Response is also
  // listened for there.
  if (!returned.isEmpty() && returned != handle) {
    handle = returned;
    listen(handle);
  }
  // Blocks until Response arrives, unless it already came while the call was pending.
  if (!response.code) response.loop.exec();
  // Code 1 is a cancel, returned as an empty string so that the caller opens no second dialog.
  if (*response.code == 1) return QString();
  const QStringList uris = response.results.value("uris").toStringList();
  // Any other non-zero code, or success without a URI, counts as no portal dialog.
  if (*response.code != 0 || uris.isEmpty()) {
    log_printf("window: the desktop portal's folder dialog gave no folder (response %u)",
               *response.code);
    return std::nullopt;
  }
  return QUrl(uris.front()).toLocalFile();
}

}  // namespace

std::string QtDesktopServices::pick_folder(const std::string& title,
                                           const std::string& initial_folder) {
  const QString caption = QString::fromStdString(title);
  const QString start = QString::fromStdString(initial_folder);
  QString chosen;
  // Only an absent result falls through to Qt's dialog; the empty string from a cancelled portal
  // dialog is kept.
  if (const std::optional<QString> portal = pick_folder_with_portal(caption, start, parent_)) {
    chosen = *portal;
  } else {
    chosen = QFileDialog::getExistingDirectory(parent_, caption, start, QFileDialog::ShowDirsOnly);
  }
  if (chosen.isEmpty()) return {};
  // Separators are normalised to "/"; a cancel in either dialog has already returned an empty
  // string.
  return QDir::fromNativeSeparators(chosen).toStdString();
}

bool QtDesktopServices::copy_text(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QString value = QString::fromStdString(text);
  clipboard->setText(value);
  // Reading the text back confirms that the clipboard took it.
  return clipboard->text() == value;
}

bool QtDesktopServices::show_file(const std::string& path) {
  const QString file = QString::fromStdString(path);
  // A missing file is never handed to a file manager.
  if (!QFileInfo::exists(file)) return false;
  if (show_in_file_manager(file)) return true;
  // The fallback opens the containing folder without selecting the file.
  return open_with_xdg_open(QFileInfo(file).absolutePath());
}

bool install_russian_translations() {
  // Set before loading, so QLocale's number and date formatting follow Russian conventions even
  // when no translation file is found.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Parented to the application so that it lives until exit; it is deleted at once if loading
  // fails.
  auto* translator = new QTranslator(QCoreApplication::instance());
  // Searches Qt's translations folder for a qtbase file named with "_" and the Russian locale's
  // name, e.g. qtbase_ru.qm.
  if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder)) {
    log_printf("window: no Russian Qt translations in %s", folder.toUtf8().constData());
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace zelvo::launcher

#include "desktop_services_qt.moc"
