/*
 * Makes throwaway certificates by running the openssl command line: a self-signed authority, and
 * server certificates signed by it. Each step writes its files into the given folder, and
 * runOpenssl turns any failure into an exception that carries openssl's output.
 * makeServerCertificate needs an authority's key and certificate in the form makeTestAuthority
 * returns them.
 */
#include "support/TestCertificates.h"

#include <QProcess>
#include <QStringList>
#include <stdexcept>

#include "support/TestFiles.h"

namespace {

// Standard error is merged in, so the exception quotes both streams; a run longer than 60 seconds,
// a crash or a non-zero exit all throw.
void runOpenssl(const QStringList& arguments) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() +
                                 " failed: " + openssl.readAll().toStdString());
    }
}

}  // namespace

TestCertificate makeTestAuthority(const std::string& folder, const std::string& name) {
    TestCertificate made{folder + "/" + name + ".key", folder + "/" + name + ".crt"};
    // -x509 makes the certificate self-signed at once, and -nodes leaves the key unencrypted so it
    // loads without a passphrase; it is valid for 2 days.
    runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-days", "2", "-subj", QString::fromStdString("/CN=" + name), "-keyout",
                QString::fromStdString(made.key), "-out",
                QString::fromStdString(made.certificate)});
    return made;
}

TestCertificate makeServerCertificate(const std::string& folder, const std::string& name,
                                      const std::string& subjectAltName,
                                      const TestCertificate& authority) {
    TestCertificate made{folder + "/" + name + ".key", folder + "/" + name + ".crt"};
    const std::string request = folder + "/" + name + ".csr";
    const std::string extensions = folder + "/" + name + ".ext";
    // The extension file carries only subjectAltName, which the signing step reads through
    // -extfile.
    writeFile(extensions, "subjectAltName=" + subjectAltName + "\n");
    // Makes the key and the signing request; the .csr and .ext files are left in the folder.
    runOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-subj", QString::fromStdString("/CN=" + name), "-keyout",
                QString::fromStdString(made.key), "-out", QString::fromStdString(request)});
    // -CAcreateserial lets openssl create the serial-number file it needs when the authority has
    // none yet.
    runOpenssl({"x509", "-req", "-in", QString::fromStdString(request), "-CA",
                QString::fromStdString(authority.certificate), "-CAkey",
                QString::fromStdString(authority.key), "-CAcreateserial", "-days", "2", "-extfile",
                QString::fromStdString(extensions), "-out",
                QString::fromStdString(made.certificate)});
    return made;
}
