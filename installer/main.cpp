// Brevanor. (Placeholder until the installer window is built.)
#include <QApplication>
#include <QDialog>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog w;
    w.setWindowTitle("Installation Program.");
    w.show();
    return app.exec();
}
