// Scans and their results: starting scans on workers, the hand-over to the vote and the session,
// the status line, the capture, a new document and opened images.
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QFile>
#include <QString>

#include "pellaro/base/text.h"
#include "pellaro/camera/docdetect.h"
#include "pellaro/fields/catalogue.h"
#include "pellaro/gui/detail/window.h"
#include "pellaro/gui/main_window.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/imagefile/imagefile.h"

namespace pellaro::gui {

namespace {

// The size is passed explicitly because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

namespace detail {

// The cases run from the most to the least complete reading, so their order matters: a valid
// session also passes the later tests. `live` only matters when nothing was read, where a single
// image gets a final answer and the camera keeps searching.
StatusLine session_status(const session::DocumentSession& s, bool live) {
  if (s.valid()) {
    const std::vector<std::string> missing = fields::missing_fields(s.fields(), true);
    if (missing.empty()) return {"✔  Documento completo y validado. Pulse «Nuevo escaneo» para otro.", "ok"};
    return {"Documento validado, pero faltan datos: " + text::join(fields::missing_labels(missing), ", ") +
                ". Sigo analizando: muestre la otra cara o acerque el documento.",
            "accent"};
  }
  if (s.main()) return {"MRZ detectada con errores de lectura. Mantenga el documento quieto…", "warn"};
  if (!s.empty()) {
    return {
        "Leyendo datos impresos… Muestre la cara con la MRZ (<<<) o el código de barras para validar el "
        "documento.",
        "warn"};
  }
  if (!live) return {"No se encontró ningún documento en la imagen.", "warn"};
  return {"Buscando documento…", "idle"};
}

cv::Mat read_image_file(const std::string& path) {
  try {
    // The console's checks exactly: the kind and size of the file before a byte is read, the
    // picture's size before it is decoded in full, and no temporary file for any format.
    return imagefile::decode(imagefile::read_bytes(path), path).image;
  } catch (const std::runtime_error&) {
    return {};
  }
}

}  // namespace detail

// The worker gets copies of everything it needs, including the generation at the start. Copying a
// cv::Mat shares its pixels, so the caller must not overwrite them while the scan runs.
void MainWindow::start_scan(const cv::Mat& frame, bool live, const std::optional<Quad>& quad) {
  busy = true;
  last_scan = now();
  spawn([frame, live, quad, gen = generation, scan = services_.scan](const std::shared_ptr<BridgeLink>& link) {
    ScanOutcome res = ScanError{};
    try {
      auto r = scan(frame, quad, live);
      // A null result becomes an empty reading, because handle_result() dereferences the pointer
      // without a test.
      res = r ? std::move(r) : std::make_shared<scanner::ScanResult>();
    } catch (...) {
      res = ScanError{detail::error_text(std::current_exception())};
    }
    link->emit_with([&](Bridge& b) { emit b.scan_done(res, live, gen); });
  });
}

void MainWindow::handle_result(const ScanOutcome& res, bool live, quint64 gen) {
  // Cleared before any return, so a stale, failed or ignored result also ends the busy state.
  busy = false;
  try {
    // A scan of a document that the operator has already left.
    if (gen != generation) return;
    if (const auto* error = std::get_if<ScanError>(&res)) {
      status(QStringLiteral("Error al analizar: ") + qs(error->message), "err");
      return;
    }
    const auto& reading = std::get<std::shared_ptr<scanner::ScanResult>>(res);
    // While an opened image is on display, a late camera result must not mix with it. The image's
    // own scan is not live and passes.
    if (frozen && live) return;
    // Only live MRZ readings with failed checks go to the vote, whose answer replaces them; valid
    // ones reach the session unchanged.
    if (live && reading->mrz && !reading->mrz->valid()) reading->mrz = aggregator.add(reading->mrz);
    const session::Events events = session.add(reading);
    // Must precede show_session(): without the clear, a new document lacking a portrait would keep
    // the previous holder's.
    if (events.contains(session::NEW)) {
      aggregator.reset();
      scanner->clear();
    }
    if (events.contains(session::VALID)) services_.beep();
    scanner->show_session(session);
    update_status(live);
  } catch (...) {
    status(QStringLiteral("Error al analizar: ") + qs(detail::error_text(std::current_exception())), "err");
  }
}

void MainWindow::update_status(bool live) {
  const detail::StatusLine line = detail::session_status(session, live);
  status(qs(line.text), line.kind);
}

void MainWindow::scan_now() {
  try {
    std::optional<cv::Mat> frame;
    if (camera) {
      if (auto f = camera->frame()) frame = std::move(f->second);
    }
    // Covers both a missing camera and one that has no frame yet.
    if (!frame) {
      services_.warning(this, QStringLiteral("No hay imagen de cámara."));
      return;
    }
    // Lets live results in again after an opened image. The generation stays, so the capture adds
    // to the current document.
    frozen = false;
    status(QStringLiteral("Analizando captura a fondo (todas las orientaciones)…"), "accent");
    start_scan(*frame, false);
  } catch (...) {
    status(QStringLiteral("Error al analizar: ") + qs(detail::error_text(std::current_exception())), "err");
  }
}

void MainWindow::new_scan() {
  frozen = false;
  // Makes results still on their way outdated. `busy` is left alone, because the running scan
  // clears it on arrival.
  ++generation;
  session.reset();
  aggregator.reset();
  scanner->clear();
  status(QStringLiteral("Buscando documento…"), "idle");
}

void MainWindow::open_image() {
  try {
    const QString path = services_.choose_image(this);
    // Cancelling, like an unreadable file below, returns before new_scan(), so the current
    // document survives.
    if (path.isEmpty()) return;
    const cv::Mat image = detail::read_image_file(QFile::encodeName(path).toStdString());
    if (image.empty()) {
      services_.critical(this, QStringLiteral("No se pudo leer la imagen."));
      return;
    }
    new_scan();
    // Has to come after new_scan(), which resets the flag.
    frozen = true;
    scanner->preview->show_frame(image, docdetect::find_document(image));
    status(QStringLiteral("Analizando imagen…"), "accent");
    start_scan(image, false);
  } catch (...) {
    status(QStringLiteral("Error al analizar: ") + qs(detail::error_text(std::current_exception())), "err");
  }
}

}  // namespace pellaro::gui
