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
    <name>DraftKeeper</name>
    <message>
        <source>The form holds the order as you left it on %1.</source>
        <translation>Formularz zawiera zamówienie pozostawione %1.</translation>
    </message>
    <message>
        <source>The kept form could not be read and was set aside as %1.</source>
        <translation>Zachowanego formularza nie da się odczytać; odłożono go jako %1.</translation>
    </message>
    <message>
        <source>The form cannot be kept now; the copy kept before stays.</source>
        <translation>Nie można teraz zachować formularza; zostaje kopia zachowana wcześniej.</translation>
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
    <name>OrderDraft</name>
    <message>
        <source>the draft is not JSON: %1 at byte %2</source>
        <translation>wersja robocza nie jest w formacie JSON: %1 w bajcie %2</translation>
    </message>
    <message>
        <source>the draft is not a JSON object</source>
        <translation>wersja robocza nie jest obiektem JSON</translation>
    </message>
    <message>
        <source>the draft is of format %1, this program reads format %2</source>
        <translation>wersja robocza ma format %1, a program czyta format %2</translation>
    </message>
    <message>
        <source>the draft&apos;s &quot;saved&quot; is not a date and time</source>
        <translation>pole „saved” wersji roboczej nie jest datą i godziną</translation>
    </message>
    <message>
        <source>the draft&apos;s &quot;order&quot; is not a JSON object</source>
        <translation>pole „order” wersji roboczej nie jest obiektem JSON</translation>
    </message>
    <message>
        <source>Can&apos;t keep the draft of the form in %1: %2</source>
        <translation>Nie można zachować wersji roboczej formularza w %1: %2</translation>
    </message>
    <message>
        <source>Can&apos;t read the draft of the form %1: %2</source>
        <translation>Nie można odczytać wersji roboczej formularza %1: %2</translation>
    </message>
    <message>
        <source>larger than %1 bytes</source>
        <translation>większa niż %1 bajtów</translation>
    </message>
    <message>
        <source>Can&apos;t set the draft of the form %1 aside: %2</source>
        <translation>Nie można odłożyć wersji roboczej formularza %1: %2</translation>
    </message>
    <message>
        <source>Can&apos;t remove the draft of the form %1: %2</source>
        <translation>Nie można usunąć wersji roboczej formularza %1: %2</translation>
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
    <name>OrderFileChooser</name>
    <message>
        <source>Order files (*.txt);;All files (*)</source>
        <translation>Formularze (*.txt);;Wszystkie pliki (*)</translation>
    </message>
</context>
<context>
    <name>OrderJson</name>
    <message>
        <source>The order&apos;s key &quot;%1&quot; is missing or is not %2</source>
        <translation>W zamówieniu brak klucza „%1” lub nie jest on %2</translation>
    </message>
    <message>
        <source>a text</source>
        <translation>tekstem</translation>
    </message>
    <message>
        <source>an item&apos;s index</source>
        <translation>numerem pozycji listy</translation>
    </message>
    <message>
        <source>true or false</source>
        <translation>wartością true lub false</translation>
    </message>
    <message>
        <source>a list of five mailboxes</source>
        <translation>listą pięciu skrzynek</translation>
    </message>
</context>
<context>
    <name>OrderRead</name>
    <message>
        <source>line %1: %2</source>
        <translation>wiersz %1: %2</translation>
    </message>
    <message>
        <source>the line names no choice of the order form</source>
        <translation>wiersz nie podaje żadnej pozycji formularza zamówienia</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>plik jest pusty</translation>
    </message>
    <message>
        <source>the line does not end with CR LF; the file may be cut</source>
        <translation>wiersz nie kończy się znakami CR LF; plik może być ucięty</translation>
    </message>
    <message>
        <source>the line does not end with CR LF</source>
        <translation>wiersz nie kończy się znakami CR LF</translation>
    </message>
    <message>
        <source>the line is not code page 1250 text</source>
        <translation>wiersz nie jest tekstem w stronie kodowej 1250</translation>
    </message>
    <message>
        <source>the file ends early; it may be cut</source>
        <translation>plik kończy się przedwcześnie; może być ucięty</translation>
    </message>
    <message>
        <source>&quot;%1&quot; expected</source>
        <translation>oczekiwano „%1”</translation>
    </message>
    <message>
        <source>an empty line expected</source>
        <translation>oczekiwano pustego wiersza</translation>
    </message>
    <message>
        <source>the line is not as the program writes it</source>
        <translation>wiersz nie jest taki, jak zapisuje go program</translation>
    </message>
    <message>
        <source>text after the order&apos;s last line</source>
        <translation>tekst po ostatnim wierszu zamówienia</translation>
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
