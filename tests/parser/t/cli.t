# The command lines: quoted arguments as the program passes them, and wrong use.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use File::Temp qw(tempdir);
use ParserRun;

my $dir = tempdir(CLEANUP => 1);
spit("$dir/list.xml", "#EXTM3U\n#EXT-X-TARGETDURATION:4\nseg.ts\n");

sub run_args {
    my (@args) = @_;
    my $pid = open(my $fh, '-|') // die "fork: $!";
    if (!$pid) {
        chdir $dir or exit 126;
        open(STDERR, '>', '/dev/null');
        exec { $^X } $^X, script(), @args;
        exit 127;
    }
    local $/;
    my $out = <$fh>;
    close $fh;
    return (read_output($out), $? >> 8);
}

my ($r) = run_args('list.xml', '"http://q.example/a.m3u8?x=1&y=2"', q{"Name with 'apostrophes'"});
is($r->{items}[0]{url}, 'http://q.example/a.m3u8?x=1&y=2', 'quotes around the address are removed, query kept');
is($r->{items}[0]{name}, q{Name with 'apostrophes'}, 'quotes around the name are removed');

($r) = run_args('list.xml', 'http://q.example/b.m3u8', 'Unquoted');
is($r->{items}[0]{url}, 'http://q.example/b.m3u8', 'arguments without quotes work too');

my $rc;
($r, $rc) = run_args();
is($r->{problem}, undef, 'no arguments: still a valid document');
like($r->{errors}[0][0], qr/without arguments/, 'explained in an error');
isnt($rc, 0, 'and a failing exit status');

($r) = run_args('missing.xml', '"http://q.example/x.html"', '"X"');
is(scalar @{ $r->{items} }, 1, 'a missing file is a run without download');
done_testing;
