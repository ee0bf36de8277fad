<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>AttachmentFile</name>
    <message>
        <source>not a regular file</source>
        <translation>to nie jest zwykły plik</translation>
    </message>
    <message>
        <source>Can&apos;t open file &apos;%1&apos;: %2</source>
        <translation>Nie można otworzyć pliku „%1”: %2</translation>
    </message>
    <message>
        <source>Can&apos;t read file &apos;%1&apos;: %2</source>
        <translation>Nie można odczytać pliku „%1”: %2</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>Unknown error</source>
        <translation>Nieznany błąd</translation>
    </message>
</context>
<context>
    <name>NumberText</name>
    <message>
        <source>&apos;%1&apos; is not a valid floating point value</source>
        <translation>„%1” nie jest poprawną liczbą</translation>
    </message>
</context>
<context>
    <name>OrderFile</name>
    <message>
        <source>Invalid filename</source>
        <translation>Nieprawidłowa nazwa pliku lub folderu</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Nie znaleziono pliku</translation>
    </message>
    <message>
        <source>File access denied</source>
        <translation>Brak dostępu do pliku</translation>
    </message>
    <message>
        <source>Disk full</source>
        <translation>Dysk jest pełny</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Zbyt wiele otwartych plików</translation>
    </message>
    <message>
        <source>I/O error %1</source>
        <translation>Błąd wejścia-wyjścia %1</translation>
    </message>
    <message>
        <source>Cannot open file </source>
        <translation>Nie można otworzyć pliku </translation>
    </message>
</context>
<context>
    <name>OutgoingMessage</name>
    <message>
        <source>%1 holds a carriage return, line feed or NUL; the message is not sent</source>
        <translation>%1 zawiera znak powrotu karetki, nowego wiersza lub NUL; wiadomość nie zostanie wysłana</translation>
    </message>
    <message>
        <source>%1 is too long for one header line; the message is not sent</source>
        <translation>%1 nie mieści się w jednym wierszu nagłówka; wiadomość nie zostanie wysłana</translation>
    </message>
    <message>
        <source>RcptName line %1</source>
        <translation>RcptName, wiersz %1</translation>
    </message>
</context>
<context>
    <name>Prices</name>
    <message>
        <source>&apos;%1&apos; is not a valid quantity</source>
        <translation>„%1” nie jest poprawną ilością</translation>
    </message>
</context>
<context>
    <name>SendWindow</name>
    <message>
        <source>Can&apos;t load the mail part of the program: </source>
        <translation>Nie można wczytać pocztowej części programu: </translation>
    </message>
</context>
<context>
    <name>SmtpRoad</name>
    <message>
        <source>Can&apos;t connect to host &apos;%1&apos;</source>
        <translation>Nie można połączyć się z serwerem „%1”</translation>
    </message>
    <message>
        <source>Can&apos;t resolve hostname &apos;%1&apos;</source>
        <translation>Nie można odnaleźć adresu serwera „%1”</translation>
    </message>
</context>
<context>
    <name>SmtpSession</name>
    <message>
        <source>Connected with SMTP server</source>
        <translation>Połączono z serwerem SMTP</translation>
    </message>
    <message>
        <source>%1 established, certificate verified for %2</source>
        <translation>Nawiązano połączenie %1, certyfikat sprawdzony dla %2</translation>
    </message>
    <message>
        <source>TLS required, but the server does not offer STARTTLS</source>
        <translation>Wymagane jest TLS, ale serwer nie oferuje STARTTLS</translation>
    </message>
    <message>
        <source>TLS refused by the server: </source>
        <translation>Serwer odmówił TLS: </translation>
    </message>
</context>
<context>
    <name>TAsyncSocket</name>
    <message>
        <source>Can&apos;t resolve hostname &apos;%1&apos;</source>
        <translation>Nie można odnaleźć adresu serwera „%1”</translation>
    </message>
    <message>
        <source>TLS handshake failed: </source>
        <translation>Nie udało się nawiązać sesji TLS: </translation>
    </message>
    <message>
        <source>Can&apos;t change the protocol while the socket is open</source>
        <translation>Nie można zmienić protokołu przy otwartym połączeniu</translation>
    </message>
    <message>
        <source>Invalid port number &apos;%1&apos;</source>
        <translation>Nieprawidłowy numer portu „%1”</translation>
    </message>
    <message>
        <source>Can&apos;t resolve port for service &apos;%1&apos;</source>
        <translation>Nie można ustalić portu usługi „%1”</translation>
    </message>
    <message>
        <source>The socket is already open</source>
        <translation>Połączenie jest już otwarte</translation>
    </message>
    <message>
        <source>No address or port to connect to</source>
        <translation>Brak adresu lub portu do połączenia</translation>
    </message>
    <message>
        <source>Unsupported protocol &apos;%1&apos;</source>
        <translation>Nieobsługiwany protokół „%1”</translation>
    </message>
    <message>
        <source>Socket is not connected</source>
        <translation>Brak połączenia</translation>
    </message>
    <message>
        <source>TLS was not asked for on this connection</source>
        <translation>Na tym połączeniu nie zażądano TLS</translation>
    </message>
    <message>
        <source>TLS handshake failed: no answer within the time-out</source>
        <translation>Nie udało się nawiązać sesji TLS: brak odpowiedzi w wyznaczonym czasie</translation>
    </message>
    <message>
        <source>TLS handshake failed: the server closed the connection</source>
        <translation>Nie udało się nawiązać sesji TLS: serwer zamknął połączenie</translation>
    </message>
    <message>
        <source>TLS certificate not accepted: </source>
        <translation>Certyfikat TLS nie został przyjęty: </translation>
    </message>
    <message>
        <source>Can&apos;t get the local host&apos;s name</source>
        <translation>Nie można ustalić nazwy tego komputera</translation>
    </message>
    <message>
        <source>No countdown control to wait with</source>
        <translation>Brak odliczania, z którym można czekać</translation>
    </message>
    <message>
        <source>Not an address: &apos;%1&apos;</source>
        <translation>To nie jest adres: &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>TCustomSmtpClient</name>
    <message>
        <source>Stopped by the user</source>
        <translation>Zatrzymane przez użytkownika</translation>
    </message>
    <message>
        <source>No wait object</source>
        <translation>Brak obiektu oczekiwania</translation>
    </message>
    <message>
        <source>No host specified</source>
        <translation>Nie podano serwera</translation>
    </message>
    <message>
        <source>Making the message took too long</source>
        <translation>przygotowanie wiadomości trwało zbyt długo</translation>
    </message>
</context>
<context>
    <name>TSmtpClient</name>
    <message>
        <source>File not found &apos;%1&apos;</source>
        <translation>Nie znaleziono pliku „%1”</translation>
    </message>
</context>
</TS>
