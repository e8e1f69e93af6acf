<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>DesktopEntry</name>
    <message>
        <source>Zarvok</source>
        <translation>Zarvok</translation>
    </message>
    <message>
        <source>File Reserve</source>
        <translation>Резервирование файлов</translation>
    </message>
    <message>
        <source>Keep a reserve copy of chosen files up to date</source>
        <translation>Держать резервную копию выбранных файлов в актуальном состоянии</translation>
    </message>
    <message>
        <source>backup;reserve;copy;</source>
        <translation>резерв;резервная копия;копирование;</translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Да</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Нет</translation>
    </message>
</context>
<context>
    <name>Errors</name>
    <message>
        <source>File not found</source>
        <translation>Файл не найден</translation>
    </message>
    <message>
        <source>Invalid filename</source>
        <translation>Недопустимое имя файла</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Слишком много открытых файлов</translation>
    </message>
    <message>
        <source>File access denied</source>
        <translation>Доступ к файлу запрещён</translation>
    </message>
    <message>
        <source>Read beyond end of file</source>
        <translation>Чтение за концом файла</translation>
    </message>
    <message>
        <source>Disk full</source>
        <translation>Диск заполнен</translation>
    </message>
    <message>
        <source>Invalid numeric input</source>
        <translation>Недопустимое числовое значение</translation>
    </message>
    <message>
        <source>Not enough timers available</source>
        <translation>Недостаточно доступных таймеров</translation>
    </message>
    <message>
        <source>I/O error %1</source>
        <translation>Ошибка ввода-вывода %1</translation>
    </message>
</context>
<context>
    <name>SoftwareCentreEntry</name>
    <message>
        <source>Keep a reserve copy of chosen files up to date</source>
        <translation>Держать резервную копию выбранных файлов в актуальном состоянии</translation>
    </message>
    <message>
        <source>Zarvok copies chosen files into a reserve folder at a fixed interval, so that the reserve always holds the latest copy of each of them.</source>
        <translation>Zarvok копирует выбранные файлы в резервную папку через заданный интервал, так что в резерве всегда лежит последняя копия каждого из них.</translation>
    </message>
    <message>
        <source>Name a source folder, a reserve folder, the file extensions to reserve and an interval of 1 to 60 minutes, and press Start. Once per interval every matching file of the source folder is copied into the reserve folder under the same name, replacing the copy made before. A copy replaces the old one only once it is complete, so a failed copy leaves the previous one as it was. There is no history and no descent into subfolders.</source>
        <translation>Укажите исходную папку, резервную папку, расширения файлов для резервирования и интервал от 1 до 60 минут и нажмите «Старт!». Раз в интервал каждый подходящий файл исходной папки копируется в резервную папку под тем же именем, заменяя сделанную ранее копию. Копия заменяет старую только тогда, когда она готова целиком, поэтому неудачное копирование оставляет прежнюю копию нетронутой. Истории версий нет, вложенные папки не просматриваются.</translation>
    </message>
    <message>
        <source>The command zarvok-reserve runs the same copying without the window, for scheduled jobs.</source>
        <translation>Команда zarvok-reserve выполняет то же копирование без окна — для заданий по расписанию.</translation>
    </message>
    <message>
        <source>The Reserving page with its default folders, extensions and interval</source>
        <translation>Страница «Резервирование» с папками, расширениями и интервалом по умолчанию</translation>
    </message>
</context>
<context>
    <name>TMain</name>
    <message>
        <source>Reserving</source>
        <translation>Резервирование</translation>
    </message>
    <message>
        <source>Source Path:</source>
        <translation>Исходная папка:</translation>
    </message>
    <message>
        <source>Choose the source folder</source>
        <translation>Выбрать исходную папку</translation>
    </message>
    <message>
        <source>Opens the folder chooser and puts the chosen folder into Source Path</source>
        <translation>Открывает выбор папки и вписывает выбранную папку в поле «Исходная папка»</translation>
    </message>
    <message>
        <source>Reserve Path:</source>
        <translation>Резервная папка:</translation>
    </message>
    <message>
        <source>Choose the reserve folder</source>
        <translation>Выбрать резервную папку</translation>
    </message>
    <message>
        <source>Opens the folder chooser and puts the chosen folder into Reserve Path</source>
        <translation>Открывает выбор папки и вписывает выбранную папку в поле «Резервная папка»</translation>
    </message>
    <message>
        <source>File Extensions To Reserving:</source>
        <translation>Расширения файлов для резервирования:</translation>
    </message>
    <message>
        <source>Reserving Interval (min):</source>
        <translation>Интервал резервирования (мин):</translation>
    </message>
    <message>
        <source>Start!</source>
        <translation>Старт!</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Opens the web site in the browser</source>
        <translation>Открывает веб-сайт в браузере</translation>
    </message>
    <message>
        <source>Copyright (c) 2009 The Zarvok developers</source>
        <translation>© 2009 Разработчики Zarvok</translation>
    </message>
    <message>
        <source>Freeware</source>
        <translation>Бесплатная программа</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Build: %1</source>
        <translation>Сборка: %1</translation>
    </message>
    <message>
        <source>Build Date: %1</source>
        <translation>Дата сборки: %1</translation>
    </message>
    <message>
        <source>Do you want to close %1?</source>
        <translation>Вы хотите закрыть %1?</translation>
    </message>
    <message>
        <source>Choose source folder</source>
        <translation>Выберите исходную папку</translation>
    </message>
    <message>
        <source>Choose reserve folder</source>
        <translation>Выберите резервную папку</translation>
    </message>
    <message>
        <source>Can not to visit Web-site</source>
        <translation>Не удалось открыть веб-сайт</translation>
    </message>
</context>
</TS>
