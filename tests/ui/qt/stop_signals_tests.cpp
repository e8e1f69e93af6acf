// The real window program on the offscreen platform. Every thread that it and Qt start holds the
// stop signals off, but the one that takes them: a stop waits, as in zarvok-reserve, until a copy
// under way has its name, and then ends the window as by default.

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

struct Thread {
  qint64 id;
  QString name;
  quint64 blocked;  // the signals it blocks now, a bit each, signal n at bit n - 1
};

QList<Thread> ThreadsOf(qint64 pid) {
  QList<Thread> threads;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& id : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile status(tasks + "/" + id + "/status");
    if (!status.open(QIODevice::ReadOnly)) continue;  // ended meanwhile
    Thread thread{id.toLongLong(), {}, 0};
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("Name:\t")) thread.name = QString::fromUtf8(line.mid(6));
      if (line.startsWith("SigBlk:\t")) thread.blocked = line.mid(8).toULongLong(nullptr, 16);
    }
    threads.append(thread);
  }
  return threads;
}

bool HasPoolThread(qint64 pid) {
  const QList<Thread> threads = ThreadsOf(pid);
  return std::any_of(threads.begin(), threads.end(), [](const Thread& thread) {
    return thread.name.startsWith(QStringLiteral("Thread (pooled)"));
  });
}

quint64 Bit(int signal) { return quint64{1} << (signal - 1); }

}  // namespace

class StopSignalsTests : public QObject {
  Q_OBJECT

 private slots:
  void everyThreadButTheTakerHoldsTheStopsOff();
};

void StopSignalsTests::everyThreadButTheTakerHoldsTheStopsOff() {
  QProcess window;
  window.setProcessChannelMode(QProcess::ForwardedChannels);
  window.start(QStringLiteral(ZARVOK_PROGRAM), {});
  QVERIFY(window.waitForStarted());
  const qint64 pid = window.processId();
  // The pool is Qt's own, started once the window is up.
  QTRY_VERIFY_WITH_TIMEOUT(HasPoolThread(pid), 60000);

  const quint64 stops = Bit(SIGINT) | Bit(SIGTERM) | Bit(SIGHUP);
  QStringList taking;
  for (const Thread& thread : ThreadsOf(pid)) {
    if ((thread.blocked & stops) == stops) continue;
    // Waiting for a stop lets the ones waited for in.
    QVERIFY2(thread.id != pid, "the window's own thread takes stops");
    taking.append(thread.name);
  }
  QCOMPARE(taking.size(), 1);

  QCOMPARE(kill(static_cast<pid_t>(pid), SIGTERM), 0);
  QVERIFY(window.waitForFinished(60000));
  QCOMPARE(window.exitStatus(), QProcess::CrashExit);
}

QTEST_GUILESS_MAIN(StopSignalsTests)
#include "stop_signals_tests.moc"
