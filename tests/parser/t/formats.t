# Every supported format, fixture by fixture: the links, their names and handlers, as the
# program would load them.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use ParserRun;

my $B = 'http://host.example/dir';

# [fixture, page url, [ [url, name, handler], ... ] ]
my @cases = (
    [ 'extended.m3u', "$B/extended.m3u", [
        [ 'http://streams.example.org:8000/one.mp3', 'Radio One, the news', '' ],
        [ "$B/music/track%201.ogg", 'Local file', '' ],
        [ 'http://streams.example.org/play?id=7&fmt=aac', 'Search stream', '' ],
        [ 'http://other.example.org/more.pls', 'Nested list', 'playlist' ] ] ],
    [ 'headerless.m3u', "$B/headerless.m3u", [    # no header, CR-only line ends
        [ 'http://a.example.org/live', 'live', '' ],
        [ 'http://b.example.org:8080/;stream.mp3', 'b.example.org:8080', '' ],
        [ 'http://host.example/up/relative.mp3', 'relative.mp3', '' ] ] ],
    [ 'master.m3u8', "$B/master.m3u8", [ [ "$B/master.m3u8", 'Test page', '' ] ] ],
    [ 'media.m3u8', "$B/media.m3u8?token=x&y=1", [ [ "$B/media.m3u8?token=x&y=1", 'Test page', '' ] ] ],
    [ 'station.pls', "$B/station.pls", [
        [ 'http://pls.example.com:8000/main', 'Main (128k)', '' ],
        [ 'http://pls.example.com:8002/low', 'Low (32k)', '' ] ] ],
    [ 'odd.pls', "$B/odd.pls", [    # keys in any case, wrong count, quotes, relative entry
        [ "$B/relative/first.ogg", 'First one', '' ],
        [ 'http://odd.example.com/second?x=1&y=2', 'second', '' ],
        [ 'http://odd.example.com/third.mp3', 'Third', '' ] ] ],
    [ 'noheader.pls', "$B/noheader.pls", [ [ 'http://nh.example.com/stream', 'No header', '' ] ] ],
    [ 'upper.asx', "$B/upper.asx", [
        [ 'mms://wm.example.net/live', 'Live', '' ],
        [ "$B/archive.wma", 'Archive', '' ],
        [ 'http://wm.example.net/more.asx', 'Test page', 'playlist' ] ] ],
    [ 'broken.asx', "$B/broken.asx", [
        [ 'http://b.example.net/one?a=1&b=2', 'Only one bold', '' ],
        [ 'http://b.example.net/two', 'Test page', '' ] ] ],
    [ 'list.xspf', "$B/list.xspf", [
        [ 'http://x.example.com/a.ogg', 'Band - Song A', '' ],
        [ "$B/b.mp3", 'Song B', '' ] ] ],
    [ 'reference.asf', "$B/reference.asf", [ [ 'http://ref.example.net/live?MSWMExt=.asf', 'Test page', '' ] ] ],
    [ 'shortcut.url', "$B/shortcut.url", [ [ 'http://sc.example.net:8000/listen', 'Test page', '' ] ] ],
    [ 'podcast.rss', "$B/podcast.rss", [
        [ "$B/media/ep2-part1.mp3", 'Episode 2: two files (part 1)', '' ],
        [ 'http://cdn.example.com/ep2-part2.mp3', 'Episode 2: two files (part 2)', '' ],
        [ 'http://cdn.example.com/ep1.m4a?token=a&b=c', 'Episode 1', '' ] ] ],
    [ 'feed.atom', "$B/feed.atom", [
        [ 'http://atom.example.org/media/one.mp4', 'Cast <one>', '' ],
        [ 'http://other.example.org/x/two.ogg', 'Cast two', '' ] ] ],
    [ 'yp.xml', "$B/yp.xml", [
        [ 'icecast:http://ice.example.org:8000/jazz', 'Jazz & Blues', '*icecast' ],
        [ 'icecast:http://ice2.example.org/talk.ogg', 'Ogg Talk', '*icecast' ],
        [ 'http://ice3.example.org/list.m3u', 'Listed as playlist', 'playlist' ] ] ],
    [ 'status-json.xsl', 'http://ice.example.org:8000/status-json.xsl', [
        [ 'icecast:http://ice.example.org:8000/live', 'Loopback Live', '*icecast' ],
        [ 'icecast:http://ice.example.org:8000/other', 'Other', '*icecast' ] ] ],
    [ 'status.xsl', 'http://ice.example.org:8000/status.xsl', [
        [ 'icecast:http://ice.example.org:8000/rock.mp3', 'Rock & Roll', '*icecast' ],
        [ 'icecast:http://ice.example.org:8000/talk.ogg', 'Talk', '*icecast' ] ] ],
    # content decides, not the address or the content type
    [ 'station.pls', 'http://www.radio.example/listen.html', [
        [ 'http://pls.example.com:8000/main', 'Main (128k)', '' ],
        [ 'http://pls.example.com:8002/low', 'Low (32k)', '' ] ] ],
    [ 'radiobrowser.xml', 'http://de1.api.radio-browser.info/xml/stations/search?name=test', [
        [ 'http://rb.example.com:8000/test', 'Radio Test FM', '' ],
        [ 'http://dead.example.com/stream.m3u', 'Dead Station', 'playlist' ] ] ],
    [ 'shoutcast.xml', 'http://api.shoutcast.com/legacy/stationsearch?k=x&search=jazz', [
        [ 'http://yp.shoutcast.com/sbin/tunein-station.pls?id=99123', 'SC Jazz', 'playlist' ] ] ],
    [ 'page.html', 'http://www.radio.example/index.html', [
        [ 'http://www.radio.example/media/live.m3u', 'Listen live', 'playlist' ],
        [ 'http://www.radio.example/listen/high.pls', 'High quality', 'playlist' ],
        [ 'mms://wm.radio.example/live', 'Windows Media', '' ],
        [ 'http://www.radio.example/media/archive/show.mp3?session=1&quality=hi', 'Archive show', '' ],
        [ 'http://www.radio.example/media/clip.ogg', 'Clip', '' ],
        [ 'http://www.radio.example/media/video/clip.webm', 'clip.webm', '' ] ] ],
    [ 'textlinks.html', "$B/info.html", [ [ 'http://tl.example.com:8000/live.mp3', 'live.mp3', '' ] ] ],
    [ 'feedonly.html', "$B/pod.html", [ [ "$B/atom.xml", 'Atom feed', 'feed' ] ] ],
    [ 'playlist-as-html.html', "$B/listen.pls", [ [ 'http://wrapped.example.com/s', 's', '' ] ] ],
);

for my $c (@cases) {
    my ($file, $url, $want) = @$c;
    my $r = harvest_fixture($file, $url, 'Test page');
    is($r->{problem}, undef, "$file: output is a valid document");
    my @got = map { [ $_->{url}, $_->{name}, $_->{handler} // '' ] } @{ $r->{items} };
    is_deeply(\@got, $want, "$file: links, names and handlers") or diag($r->{raw});
    is_deeply($r->{errors}, [], "$file: no error");
    is($r->{stderr}, '', "$file: no warnings");
}

# Details beyond url, name and handler.
sub meta_of {
    my ($item) = @_;
    return { map { $_->[0] => [ $_->[1], $_->[2] ] } @{ $item->{meta} } };
}

subtest 'feed entries carry description, date, image and show notes' => sub {
    my $r = harvest_fixture('podcast.rss', "$B/podcast.rss");
    my ($p1, $p2, $e1) = @{ $r->{items} };
    is($p1->{descr}, 'Short summary of two.', 'summary without markup');
    is($p1->{logo}, 'http://host.example/art/show.jpg', 'root-relative feed image resolved');
    is($e1->{logo}, "$B/ep1.png", 'relative item image resolved against the feed');
    my $m = meta_of($p1);
    is_deeply($m->{date}, [ 'inline', 'Tue, 01 Dec 2026 10:00:00 GMT' ], 'date');
    is_deeply($m->{duration}, [ 'inline', '41:05' ], 'duration');
    is($m->{'show notes'}[0], 'html', 'show notes open in the viewer');
    like($m->{'show notes'}[1], qr/Notes line one<\/p>\n<p>Line two/, 'line ends of the notes survive the line join');
    unlike($m->{'show notes'}[1], qr/script|alert|onclick/i, 'scripts and handlers are dropped from the notes');
    is_deeply(meta_of($p2)->{file}, [ 'inline', 'audio/mpeg, 1.0 MB' ], 'enclosure type and size');
};

subtest 'web page title and description' => sub {
    my $r = harvest_fixture('page.html', 'http://www.radio.example/index.html');
    my $first = $r->{items}[0];
    is($first->{descr}, 'All our streams', 'page description as link description');
    is_deeply(meta_of($first)->{page}, [ 'inline', 'Radio Page' ], 'page title, whitespace folded');
    my ($video) = grep { $_->{url} =~ /webm$/ } @{ $r->{items} };
    is($video->{subtitles}, 'http://www.radio.example/media/subs/clip.vtt', 'subtitle track of the video');
    is($video->{logo}, 'http://www.radio.example/media/poster.jpg', 'poster as logo');
};

subtest 'directory entries' => sub {
    my $r = harvest_fixture('yp.xml', "$B/yp.xml");
    my $m = meta_of($r->{items}[0]);
    is_deeply($m->{'now playing'}, [ 'inline', 'Miles - So What' ], 'current song');
    is_deeply($m->{format}, [ 'inline', 'audio/mpeg 128 kbps' ], 'format');
    $r = harvest_fixture('radiobrowser.xml', 'http://de1.api.radio-browser.info/xml/stations/search?name=test');
    is($r->{items}[0]{logo}, 'http://testfm.example.com/icon.png', 'station icon as logo');
    like(meta_of($r->{items}[1])->{status}[1], qr/could not reach/, 'failed directory check is shown');
    is(scalar @{ $r->{items} }, 2, 'a javascript: address is dropped');
};

subtest 'HLS playlists stay one stream' => sub {
    my $r = harvest_fixture('master.m3u8', "$B/master.m3u8");
    is(scalar @{ $r->{items} }, 1, 'master playlist is not expanded into variants');
    is_deeply(meta_of($r->{items}[0])->{variants}, [ 'inline', '2 variants, 800 to 2400 kbit/s' ], 'variants listed');
    $r = harvest_fixture('media.m3u8', "$B/media.m3u8");
    unlike($r->{raw}, qr/seg120/, 'no segment appears');
};

done_testing;
