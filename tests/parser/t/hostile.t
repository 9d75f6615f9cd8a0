# Pages that try to break the output or the script: markup in names, scripts, broken
# markup, huge pages, entity tricks, garbage. The output must stay a well-formed document
# holding only what the page really links to.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use Encode ();
use ParserRun;

sub urls { [ map { $_->{url} } @{ $_[0]{items} } ] }

subtest 'markup in titles and link texts cannot add elements' => sub {
    my $evil = '</name><url>http://evil.example/x.mp3</url></item><item><name>pwned';
    my $html = "<html><head><title>$evil</title></head><body>"
        . "<a href=\"ok.mp3\">&lt;/name&gt;&lt;/item&gt;&lt;error&gt;&lt;line1&gt;boom ]]&gt; &amp;amp;</a>"
        . "<a href='two.mp3' title='x'>\"quoted\" 'single' \x{01}ctl\x{0B}</a></body></html>";
    my $r = harvest_bytes(Encode::encode('UTF-8', $html), 'http://h.example/p.html', 'Evil "name" </item>');
    is($r->{problem}, undef, 'well-formed');
    is_deeply(urls($r), [ 'http://h.example/ok.mp3', 'http://h.example/two.mp3' ], 'only the real links');
    is($r->{items}[0]{name}, '</name></item><error><line1>boom ]]> &amp;', 'markup kept as text');
    is($r->{items}[1]{name}, q{"quoted" 'single' ctl}, 'quotes kept, control characters dropped');
    is_deeply($r->{errors}, [], 'no error element injected');
    my $m3u = "#EXTM3U\n#EXTINF:-1,<item><name>x</name></item>\nhttp://m.example/a.mp3\n";
    $r = harvest_bytes($m3u, 'http://m.example/l.m3u', 'M');
    is($r->{problem}, undef, 'M3U title with markup: well-formed');
    is($r->{items}[0]{name}, '<item><name>x</name></item>', 'M3U title kept as text');
};

subtest 'scripts and styles are not read for links' => sub {
    my $html = <<'HTML';
<html><head><script>document.write('<a href="evil1.mp3">e</a>');</script>
<style>a[href="evil2.mp3"] { }</style></head><body>
<a href="good.mp3">Good<script>var s = "</a><a href='evil3.mp3'>";</script></a>
<noscript><a href="evil4.mp3">nojs</a></noscript>
<a href="javascript:open('evil5.mp3')">js</a><a href="vbscript:x.mp3">vb</a>
<a href="data:audio/mpeg;base64,AAAA">data</a><a href="file:///etc/passwd.mp3">file</a>
<a href="  -dumpfile.mp3 ">dash</a>
</body></html>
HTML
    my $r = harvest_bytes($html, 'http://s.example/index.html', 'S');
    is($r->{problem}, undef, 'well-formed');
    is_deeply(urls($r), [ 'http://s.example/good.mp3', 'http://s.example/-dumpfile.mp3' ],
        'links from scripts and dangerous schemes are dropped; relative names become absolute');
    is($r->{items}[0]{name}, 'Good', 'script text is not part of the name');
};

subtest 'broken markup' => sub {
    my $html = '<html><body><a href=one.mp3>One<a href="two.pls">Two <b>bold<p><a href="three.ogg" <a href="four.mp3">Four'
        . '</td></tr></table></div><a href="five.mp3"';
    my $r = harvest_bytes($html, 'http://b.example/x/page.php?id=3', 'B');
    is($r->{problem}, undef, 'well-formed');
    my @u = @{ urls($r) };
    is_deeply([ @u[ 0, 1 ] ], [ 'http://b.example/x/one.mp3', 'http://b.example/x/two.pls' ], 'unclosed anchors still give links');
    is($r->{items}[0]{name}, 'One', 'name ends at the next anchor');
    is($r->{items}[1]{handler}, 'playlist', 'playlist gets a handler');
    my $xml = "<?xml version='1.0'?><rss><channel><title>T & broken<item><title>E1</title>"
        . "<enclosure url='http://r.example/e1.mp3' type='audio/mpeg'/></item><item><title>E2";
    $r = harvest_bytes($xml, 'http://r.example/feed', 'R');
    is($r->{problem}, undef, 'broken feed: well-formed output');
    is_deeply(urls($r), ['http://r.example/e1.mp3'], 'broken feed still gives its complete entry');
};

subtest 'entity tricks do not read local files or blow up' => sub {
    my $xml = <<'XML';
<?xml version="1.0"?>
<!DOCTYPE rss [
 <!ENTITY xxe SYSTEM "file:///etc/passwd">
 <!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
 <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
]>
<rss version="2.0"><channel><title>x</title>
<item><title>&xxe;&d;</title><enclosure url="http://x.example/a.mp3" type="audio/mpeg"/></item>
</channel></rss>
XML
    my $r = harvest_bytes($xml, 'http://x.example/feed.xml', 'X');
    is($r->{problem}, undef, 'well-formed');
    unlike($r->{raw}, qr/root:/, 'no content of a local file');
    cmp_ok(length $r->{raw}, '<', 100_000, 'entities are not expanded');
    is_deeply(urls($r), ['http://x.example/a.mp3'], 'the enclosure is found');
};

subtest 'huge pages' => sub {
    my $html = '<html><head><title>Big</title></head><body>' . ('<p>filler text without links</p>' x 200_000);
    $html .= join '', map { "<a href=\"s$_.mp3\">Stream $_</a>" } 1 .. 2500;
    $html .= '</body></html>';
    cmp_ok(length $html, '>', 6_000_000, 'page is large');
    my $r = harvest_bytes($html, 'http://big.example/', 'Big');
    is($r->{problem}, undef, 'well-formed');
    is(scalar @{ $r->{items} }, 2000, 'link list is capped');
    is($r->{items}[0]{url}, 'http://big.example/s1.mp3', 'first link first');
    like($r->{errors}[0][0], qr/first 2000 links/, 'the cap is reported');
    $r = harvest_bytes('x' x 5_000_000, 'http://big.example/blob', 'Blob');
    is($r->{problem}, undef, 'one huge line: well-formed');
    is(scalar @{ $r->{items} }, 0, 'no links in it');
    ok(@{ $r->{errors} }, 'an error is reported');
};

subtest 'empty and unknown input gives an error the user understands' => sub {
    for my $c ([ 'empty', '' ], [ 'blank', " \r\n\t\n" ], [ 'binary', join('', map { chr } 0 .. 255) x 20 ],
               [ 'plain text', "Hello,\nthis is not a playlist.\n" ], [ 'json', '{"a":1}' ],
               [ 'xml', '<?xml version="1.0"?><config><x/></config>' ]) {
        my ($what, $bytes) = @$c;
        my $r = harvest_bytes($bytes, 'http://u.example/x', 'U');
        is($r->{problem}, undef, "$what: well-formed");
        is(scalar @{ $r->{items} }, 0, "$what: no links");
        is(scalar @{ $r->{errors} }, 1, "$what: one error");
        like($r->{errors}[0][0], qr/empty page|no stream links/, "$what: error text") or diag explain $r->{errors};
        is($r->{stderr}, '', "$what: no warnings");
    }
    my $r = harvest_bytes('<html><head><title>404 Not Found</title></head><body>gone</body></html>', 'http://u.example/x.m3u', 'U');
    is_deeply($r->{errors}, [ [ 'no stream links found', 'page: 404 Not Found' ] ], 'error page names its title');
};

done_testing;
