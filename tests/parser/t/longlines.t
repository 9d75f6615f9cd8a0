# Pages built to make regular expressions backtrack: long runs of blanks, tabs and empty
# lines, unclosed tags and quotes, long attribute values. Each run must end well within its
# time limit, with a well-formed document and the page's real links.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use ParserRun;

my $LIMIT = 60;              # seconds; a normal run of these pages takes well under one
my $N     = 400_000;         # characters in a run: the size of the page that hung
my $B     = ' ' x $N;
my $T     = "\t" x $N;
my $NL    = "\n" x $N;
my $H     = 'http://h.example';

# [what, page, page address, expected links]
my @cases = (
    [ 'PLS title with a run of blanks', "[playlist]\nFile1=$H/a.mp3\nTitle1=a${B}b\n", "$H/l.pls", ["$H/a.mp3"] ],
    [ 'PLS key followed by blanks', "[playlist]\nFile1=$H/a.mp3\nfile$T", "$H/l.pls", ["$H/a.mp3"] ],
    [ 'reference line with blanks', "[Reference]\nRef1=$H/a.asf${B}x\n", "$H/r.asf", ["$H/a.asf%20x"] ],
    [ 'shortcut line with tabs', "[InternetShortcut]\nURL=$H/a.mp3${T}x\n", "$H/s.url", ["$H/a.mp3%20x"] ],
    [ 'M3U with empty lines before a "file" title', "#EXTM3U\n$NL#EXTINF:-1,file\n$H/a.mp3\n", "$H/l.m3u", ["$H/a.mp3"] ],
    [ 'M3U with blank lines and ref/url words', "#EXTM3U\n" . (" \n" x ($N / 2)) . "#EXTINF:-1,ref1 url\n$H/a.mp3\n", "$H/l.m3u", ["$H/a.mp3"] ],
    [ 'EXTINF with blanks and no comma', "#EXTM3U\n#EXTINF:-1$B a=\"1\"\n$H/a.mp3\n", "$H/l.m3u", ["$H/a.mp3"] ],
    [ 'HLS tag after empty lines', "#EXTM3U\n$NL#EXT-X-STREAM-INF:$B BANDWIDTH=1\nv.m3u8\n", "$H/m.m3u8", ["$H/m.m3u8"] ],
    [ 'page text of empty lines', "<html><body>$NL file</body></html>", "$H/p.html", [] ],
    [ 'ASX tag with blanks after "<"', "<asx><entry><ref href=\"$H/a.asf\"/></entry><${B}1></asx>", "$H/a.asx", ["$H/a.asf"] ],
    [ 'ASX with unclosed tags', "<asx><entry><ref href=\"$H/a.asf\"/></entry>" . ('<a x' x ($N / 4)) . '" >', "$H/a.asx", ["$H/a.asf"] ],
    [ 'ASX attribute name of 400 KB', "<asx><entry><ref href=\"$H/a.asf\" " . ('a' x $N) . ' b=c/></entry></asx>', "$H/a.asx", ["$H/a.asf"] ],
    [ 'ASX title with blanks after "<"', "<asx><entry><title>x<${B}y</title><ref href=\"$H/a.asf\"/></entry></asx>", "$H/a.asx", ["$H/a.asf"] ],
    [ 'XSPF with blanks and unclosed locations', "<playlist><trackList><track><location>$H/a.mp3</location>"
          . "<location>x${B}y" . ('<location>' x 20_000), "$H/l.xspf", ["$H/a.mp3"] ],
    [ 'XML declaration with blanks', "<?xml version='1.0'$B?><!-- encoding='utf-8' --><rss><channel><item>"
          . "<enclosure url='$H/a.mp3'/></item></channel></rss>", "$H/feed", [] ],
    [ 'document types left open', ('<!DOCTYPE [' x 40_000) . " x><rss><channel><item><enclosure url='$H/a.mp3'/></item></channel></rss>",
          "$H/feed", [] ],
    [ 'document types whose subsets do not close', "<rss><channel><item><enclosure url='$H/a.mp3'/></item>"
          . ('<!DOCTYPE [' x 20_000) . (']' x $N) . '</channel></rss>', "$H/feed", ["$H/a.mp3"] ],
    [ 'feed with accents and many document types', "<rss><channel><item><title>caf\xC3\xA9</title><enclosure url='$H/a.mp3'/>"
          . '</item>' . ('<!DOCTYPE x>' x ($N / 4)) . '</channel></rss>', "$H/feed", ["$H/a.mp3"] ],
    [ 'document type with blanks before a bracket', '<!DOCTYPE' . (' ' x 65_000) . "[ ><rss><channel><item><enclosure url='$H/a.mp3'/></item></channel></rss>",
          "$H/feed", [] ],
    [ 'feed with a run of broken tags', "<rss><channel><item><title>A</title><enclosure url='$H/a.mp3'/></item>"
          . ('<a b="' x ($N / 6)) . '</channel></rss>', "$H/feed", ["$H/a.mp3"] ],
    [ 'feed with a run of stray "<"', "<rss><channel><item><enclosure url='$H/a.mp3'/></item>" . ('<' x $N) . '</channel></rss>',
          "$H/feed", ["$H/a.mp3"] ],
    [ 'feed with comments that do not close', "<rss><channel><item><enclosure url='$H/a.mp3'/></item><!-- a -->"
          . ('<!--' x ($N / 4)) . '</channel></rss>', "$H/feed", ["$H/a.mp3"] ],
    [ 'show notes: link address of blanks', "<rss><channel><item><enclosure url='$H/a.mp3'/><description><![CDATA[<a href="
          . (' ' x 65_000) . 'x>]]></description></item></channel></rss>', "$H/feed", ["$H/a.mp3"] ],
    [ 'show notes: unclosed scripts', "<rss><channel><item><enclosure url='$H/a.mp3'/><description><![CDATA["
          . ('<script>' x 8000) . ']]></description></item></channel></rss>', "$H/feed", ["$H/a.mp3"] ],
    [ 'Icecast status page: blanks after a mount point', "<html><h1>Icecast Streaming Media Server</h1>Mount Point $B<"
          . "Mount Point /live <table><tr><td>Stream Name:</td><td>Live</td></tr></table></html>", "$H:8000/status.xsl",
          ["icecast:$H:8000/live"] ],
    [ 'web page: unclosed tag and quote', "<html><body><a href=\"a.mp3\">A</a><a href=\"" . ('x' x $N), "$H/p.html", ["$H/a.mp3"] ],
    [ 'web page: long attribute value', "<html><body><a title=\"" . ('x ' x ($N / 2)) . "\" href=\"b.mp3\">B</a></body></html>",
          "$H/p.html", ["$H/b.mp3"] ],
    [ 'web page with accents and a run of stray "<"', "<html><body>caf\xC3\xA9 <a href=\"a.mp3\">A</a>" . ('<' x $N)
          . '</body></html>', "$H/p.html", ["$H/a.mp3"] ],
    [ 'web page with accents and a run of stray "<" in a link', "<html><body>caf\xC3\xA9 <a href=\"a.mp3\">A" . ('<' x $N)
          . '</a></body></html>', "$H/p.html", ["$H/a.mp3"] ],
    [ 'web page: address in text with a run of dots', "<html><body>http://h.example/x" . ('.' x $N) . "y</body></html>",
          "$H/p.html", [] ],
);

for my $c (@cases) {
    my ($what, $page, $url, $want) = @$c;
    my $r = harvest_bytes($page, $url, 'N', limit => $LIMIT);
    ok(!$r->{timed_out}, "$what: ends in time") or next;
    is($r->{problem}, undef, "$what: well-formed");
    my @got = map { $_->{url} } @{ $r->{items} };
    is_deeply([ grep { my $u = $_; grep { $_ eq $u } @got } @$want ], $want, "$what: its links come out")
        or diag explain \@got;
    ok(@got || @{ $r->{errors} }, "$what: links or an error");
}

done_testing;
