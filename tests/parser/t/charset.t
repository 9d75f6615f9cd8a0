# Text arrives in many encodings, often declared wrongly; names must come out right.
use strict;
use warnings;
use utf8;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use Encode ();
use ParserRun;

my $name = "Café Ünïcödé – “quoted”";
my $html = sub { my ($meta) = @_; "<html><head>$meta<title>t</title></head><body><a href=\"s.mp3\">$name</a></body></html>" };
my $pls = "[playlist]\r\nFile1=http://c.example/s.mp3\r\nTitle1=$name\r\n";
my $latin = "Café Ünïcödé";

# [what, bytes, expected name]
my @cases = (
    [ 'UTF-8 page declared as UTF-8', Encode::encode('UTF-8', $html->('<meta charset="utf-8">')), $name ],
    [ 'UTF-8 page declared as Latin-1', Encode::encode('UTF-8', $html->('<meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1">')), $name ],
    [ 'Windows-1252 page without declaration', Encode::encode('cp1252', $html->('')), $name ],
    [ 'Latin-1 page declared as UTF-8', Encode::encode('iso-8859-1', "<html><head><meta charset=utf-8></head><body><a href=s.mp3>$latin</a></body></html>"), $latin ],
    [ 'Latin-1 XML declared in its prolog', Encode::encode('iso-8859-1', "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track><location>http://c.example/s.mp3</location><title>$latin</title></track></trackList></playlist>"), $latin ],
    [ 'KOI8-R page', Encode::encode('koi8-r', "<html><head><meta charset=\"koi8-r\"></head><body><a href=s.mp3>Радио</a></body></html>"), 'Радио' ],
    [ 'UTF-8 with byte-order mark', "\xEF\xBB\xBF" . Encode::encode('UTF-8', $pls), $name ],
    [ 'UTF-16LE with byte-order mark', "\xFF\xFE" . Encode::encode('UTF-16LE', $pls), $name ],
    [ 'UTF-16BE with byte-order mark', "\xFE\xFF" . Encode::encode('UTF-16BE', $pls), $name ],
    [ 'M3U in Windows-1252, CRLF', Encode::encode('cp1252', "#EXTM3U\r\n#EXTINF:-1,$name\r\nhttp://c.example/s.mp3\r\n"), $name ],
    [ 'PLS with CR-only line ends', Encode::encode('UTF-8', "[playlist]\rFile1=http://c.example/s.mp3\rTitle1=$name\r"), $name ],
    [ 'replacement characters of a lossy download', Encode::encode('UTF-8', "[playlist]\nFile1=http://c.example/s.mp3\nTitle1=Caf\x{FFFD}\n"), "Caf\x{FFFD}" ],
);

for my $c (@cases) {
    my ($what, $bytes, $want) = @$c;
    my $r = harvest_bytes($bytes, 'http://c.example/page', 'C');
    is($r->{problem}, undef, "$what: well-formed");
    is($r->{items}[0]{name}, $want, "$what: name decoded") or diag($r->{raw});
    is($r->{items}[0]{url}, 'http://c.example/s.mp3', "$what: link found");
}

subtest 'arguments in UTF-8 and Windows-1252' => sub {
    for my $arg (Encode::encode('UTF-8', $name), Encode::encode('cp1252', $name)) {
        my $r = harvest_bytes("#EXTM3U\n#EXT-X-TARGETDURATION:5\nseg.ts\n", 'http://c.example/hls.m3u8', $arg);
        is($r->{items}[0]{name}, $name, 'page name used as stream name');
    }
};

done_testing;
