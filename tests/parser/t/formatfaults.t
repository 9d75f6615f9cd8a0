# Playlists and feeds of the kinds other players' users meet, each a small fixture written
# here, with the links the program must get from it.
use strict;
use warnings;
use utf8;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use Encode ();
use IO::Compress::Gzip qw(gzip);
use ParserRun;

my $B = 'http://host.example/dir';
my $u8 = sub { Encode::encode('UTF-8', $_[0]) };
my $m3u16 = "#EXTM3U\n#EXTINF:-1,Sch\x{F6}n \x{2013} Radio\nhttp://w.example/sch\x{F6}n.mp3\n";
my $gz = sub { my $out; gzip(\$_[0] => \$out); $out };
my $asf = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C" . ("\x00\x01" x 200) . 'http://not.a.link/x.mp3';
my $mp3 = "ID3\x03\x00\x00\x00\x00\x00\x0A" . ("\xFF\xFB\x90\x64" . "\x00" x 60) x 10;

# [case, bytes, page url, [ [url, name, handler], ... ] ]
my @cases = (
    [ 'unicode spaces inside an address stay', $u8->("#EXTM3U\n#EXTINF:-1,Wide\n \thttp://u.example/a\x{3000}b/c\x{A0}d.mp3 \t\n"), "$B/u.m3u", [
        [ 'http://u.example/a%E3%80%80b/c%C2%A0d.mp3', 'Wide', '' ] ] ],
    [ 'unicode spaces in a PLS entry', $u8->("[playlist]\nFile1= http://u.example/x\x{3000}y.ogg\nTitle1=X\n"), "$B/u.pls", [
        [ 'http://u.example/x%E3%80%80y.ogg', 'X', '' ] ] ],
    [ 'separator lines are no links', "#EXTM3U\n=====news=====\n#EXTINF:-1,News\nhttp://n.example/news\n-----\n***\n* * *\n#EXTINF:-1,Local\nmusic/track one.mp3\n", "$B/s.m3u", [
        [ 'http://n.example/news', 'News', '' ],
        [ "$B/music/track%20one.mp3", 'Local', '' ] ] ],
    [ 'xml:base in XSPF, nested', <<'X', "$B/b.xspf", [
<?xml version="1.0"?>
<playlist version="1" xmlns="http://xspf.org/ns/0/" xml:base="http://media.example/root/">
<trackList xml:base="sub/">
<track><location>one.ogg</location><title>One</title></track>
<track xml:base="/abs/"><location>two.ogg</location><title>Two</title></track>
</trackList></playlist>
X
        [ 'http://media.example/root/sub/one.ogg', 'One', '' ],
        [ 'http://media.example/abs/two.ogg', 'Two', '' ] ] ],
    [ 'xml:base in RSS, nested', <<'X', "$B/b.rss", [
<?xml version="1.0"?>
<rss version="2.0" xml:base="http://cast.example/feed/"><channel><title>C</title>
<item xml:base="ep/"><title>E1</title><enclosure url="1.mp3" type="audio/mpeg"/></item>
<item><title>E2</title><enclosure url="2.mp3" type="audio/mpeg" xml:base="../other/"/></item>
</channel></rss>
X
        [ 'http://cast.example/feed/ep/1.mp3', 'E1', '' ],
        [ 'http://cast.example/other/2.mp3', 'E2', '' ] ] ],
    [ 'xml:base in Atom, nested', <<'X', "$B/b.atom", [
<?xml version="1.0"?>
<feed xmlns="http://www.w3.org/2005/Atom" xml:base="http://atom.example/a/"><title>F</title>
<entry xml:base="b/"><title>One</title><link rel="enclosure" href="one.mp3" type="audio/mpeg"/></entry>
</feed>
X
        [ 'http://atom.example/a/b/one.mp3', 'One', '' ] ] ],
    [ 'images in feeds are no episodes', <<'X', "$B/i.rss", [
<?xml version="1.0"?>
<rss version="2.0" xmlns:media="http://search.yahoo.com/mrss/"><channel><title>C</title>
<item><title>Pic</title><enclosure url="http://i.example/cover.jpg" type="image/jpeg"/><media:thumbnail url="http://i.example/t.jpg"/></item>
<item><title>Grouped</title><media:group>
<media:content url="http://i.example/still.png" medium="image"/>
<media:content url="http://i.example/show.mp3" type="audio/mpeg"/>
<media:content url="http://i.example/show.ogg" type="audio/ogg"/>
</media:group></item>
<item><title>Atom style</title><link xmlns="http://www.w3.org/2005/Atom" rel="enclosure" href="http://i.example/atom.m4a" type="audio/mp4"/></item>
</channel></rss>
X
        [ 'http://i.example/show.mp3', 'Grouped', '' ],
        [ 'http://i.example/atom.m4a', 'Atom style', '' ] ] ],
    [ 'UTF-16 LE with BOM', "\xFF\xFE" . Encode::encode('UTF-16LE', $m3u16), "$B/w.m3u", [
        [ 'http://w.example/sch%C3%B6n.mp3', "Sch\x{F6}n \x{2013} Radio", '' ] ] ],
    [ 'UTF-16 BE with BOM', "\xFE\xFF" . Encode::encode('UTF-16BE', $m3u16), "$B/w.m3u", [
        [ 'http://w.example/sch%C3%B6n.mp3', "Sch\x{F6}n \x{2013} Radio", '' ] ] ],
    [ 'Windows-1252', Encode::encode('cp1252', $m3u16), "$B/w.m3u", [
        [ 'http://w.example/sch%C3%B6n.mp3', "Sch\x{F6}n \x{2013} Radio", '' ] ] ],
    [ 'gzip body', $gz->("[playlist]\nFile1=http://z.example/live\nTitle1=Packed\n"), "$B/z.pls", [
        [ 'http://z.example/live', 'Packed', '' ] ] ],
    [ 'request headers after a bar', "#EXTM3U\n#EXTINF:-1,Kodi\nlive.mp3|User-Agent=Kodi%2F20&Referer=http%3A%2F%2Fk.example%2F\n#EXTINF:-1,Plain\nhttp://k.example/a|b.mp3\n#EXTINF:-1,HLS\nhttp://k.example/hls.m3u8|Referer=http%3A%2F%2Fk.example%2F\n", "$B/k.m3u", [
        [ "$B/live.mp3|User-Agent=Kodi%2F20&Referer=http%3A%2F%2Fk.example%2F", 'Kodi', '' ],
        [ 'http://k.example/a%7Cb.mp3', 'Plain', '' ],
        [ 'http://k.example/hls.m3u8|Referer=http%3A%2F%2Fk.example%2F', 'HLS', 'playlist' ] ] ],
    [ 'ASF body behind a playlist address', $asf, "$B/live.asx", [ [ "$B/live.asx", 'Test page', '' ] ] ],
    [ 'MP3 body behind a playlist address', $mp3, "$B/live.m3u?sid=1", [ [ "$B/live.m3u?sid=1", 'Test page', '' ] ] ],
);

# The same with fixture files: [case, fixture, page url, links]
my $O = 'http://opml.example/Browse.ashx?c=x';
push @cases, map { [ $_->[0], ParserRun::fixture("formats/$_->[1]"), @$_[2, 3] ] } (
    [ 'OPML podcast subscriptions', 'podcasts.opml', 'http://opml.example/subs.opml', [
        [ 'https://pod.example/science.rss', 'Science Weekly', 'feed' ],
        [ 'http://opml.example/casts/relative.xml', 'Relative Cast', 'feed' ] ] ],
    [ 'OPML station directory', 'stations.opml', $O, [
        [ 'http://opml.example/Tune.ashx?id=s1', 'Jazz Radio (Paris)', '' ],
        [ 'http://opml.example/Browse.ashx?c=lang', 'By language', 'page' ],
        [ "$O#outline=3", 'Local (2)', 'playlist' ] ] ],
    [ 'OPML folder', 'stations.opml', "$O#outline=3", [
        [ 'http://city.example/live.mp3', 'City FM', '' ],
        [ "$O#outline=3.2", 'Suburbs (1)', 'playlist' ] ] ],
    [ 'OPML nested folder', 'stations.opml', "$O#outline=3.2", [ [ 'http://sub.example/s.pls', 'Suburb Radio', 'playlist' ] ] ],
    [ 'Icecast 2.5 status page', 'icecast25-status.xsl', 'http://ice.example:8000/status.xsl', [
        [ 'icecast:http://ice.example:8000/radio.ogg', 'Twenty Five FM', '*icecast' ],
        [ 'icecast:http://ice.example:8000/talk.mp3', 'Talk', '*icecast' ] ] ],
    [ 'SHOUTcast v1 7.html', '7.html', 'http://sc.example:8000/7.html', [ [ 'http://sc.example:8000/;', 'Test page', '' ] ] ],
    [ 'SHOUTcast v2 statistics', 'shoutcast-stats.xml', 'http://sc.example:8000/statistics', [
        [ 'http://sc.example:8000/rock', 'Rock Two', '' ] ] ],
    [ 'SHOUTcast v2 stats', 'shoutcast-stats1.xml', 'http://sc.example:8000/stats?sid=1', [
        [ 'http://sc.example:8000/;', 'Only One', '' ] ] ],
    [ 'QuickTime link', 'movie.qtl', 'http://qt.example/movie.qtl', [ [ 'rtsp://qt.example/live/sample.mov', 'Test page', '' ] ] ],
    [ 'RealAudio list ends at --stop--', 'radio.ram', 'http://real.example/radio.ram', [
        [ 'rtsp://real.example/live.rm', 'live.rm', '' ],
        [ 'pnm://real.example/old.ra', 'old.ra', '' ] ] ],
    [ 'WPL', 'list.wpl', 'http://wpl.example/list.wpl', [
        [ 'http://wpl.example/one.wma', 'one.wma', '' ],
        [ 'mms://wpl.example/live', 'live', '' ] ] ],
    [ 'B4S', 'list.b4s', 'http://b4s.example/list.b4s', [
        [ 'http://b4s.example:8000/live', 'Live B4S', '' ],
        [ 'http://b4s.example/track.mp3', 'Track', '' ] ] ],
    [ 'JSON Feed', 'feed.json', 'https://jf.example/feed.json', [
        [ 'https://jf.example/2.mp3', 'Second', '' ],
        [ 'https://jf.example/0.m4a', 'Json Cast', '' ] ] ],
);

for my $c (@cases) {
    my ($case, $bytes, $url, $want) = @$c;
    my $r = harvest_bytes($bytes, $url, 'Test page');
    is($r->{problem}, undef, "$case: output is a valid document");
    my @got = map { [ $_->{url}, $_->{name}, $_->{handler} // '' ] } @{ $r->{items} };
    is_deeply(\@got, $want, "$case: links, names and handlers") or diag($r->{raw});
    is($r->{stderr}, '', "$case: no warnings");
}

subtest 'what the status pages and feeds tell besides the links' => sub {
    my $r = harvest_bytes(ParserRun::fixture('formats/7.html'), 'http://sc.example:8000/7.html', 'SC');
    my %m = map { $_->[0] => $_->[2] } @{ $r->{items}[0]{meta} };
    is($m{'now playing'}, 'Band & Friends - Live Song', 'title of a v1 server');
    is($m{listeners}, 12, 'its listeners');
    $r = harvest_bytes("<html><body>0,0,0,100,0,128,</body></html>", 'http://sc.example:8000/7.html', 'SC');
    is(scalar @{ $r->{items} }, 0, 'a v1 server without source offers no stream');
    $r = harvest_bytes(ParserRun::fixture('formats/feed.json'), 'https://jf.example/feed.json', 'J');
    %m = map { $_->[0] => $_->[2] } @{ $r->{items}[0]{meta} };
    is($m{duration}, '2:05', 'duration of a JSON Feed attachment');
    is($m{file}, 'audio/mpeg, 2.0 MB', 'its type and size');
};

done_testing;
