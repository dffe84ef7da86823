// A Qt Test program with a function that runs, a data-driven function one
// of whose rows cannot run here, and a function that cannot run here.
#include <QtTest>

class SampleTest : public QObject {
  Q_OBJECT

 private slots:
  void runs() { QVERIFY(true); }

  void rows_data() {
    QTest::addColumn<bool>("here");
    QTest::newRow("runs here") << true;
    QTest::newRow("the diver's row [here]") << false;
  }
  void rows() {
    QFETCH(bool, here);
    if (!here) QSKIP("this row cannot run here");
    QVERIFY(here);
  }

  void cannotRun() { QSKIP("this case cannot run here"); }
};

QTEST_MAIN(SampleTest)
#include "sample_qtest.moc"
