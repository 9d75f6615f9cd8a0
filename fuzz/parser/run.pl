#!/usr/bin/perl
# Runs the parser script over mutated pages and checks that every run ends within its time
# limit with a document the program can load. See docs/fuzzing.md.
#
#   run.pl [--seconds N] [--runs N] [--seed N] [--limit S] [--jobs N] [--findings DIR]
#
# The pages of corpus/ are run first, as they are; then mutations of the seed pages (the
# parser tests' pages, the storage tests' playlists and corpus/) until the time or the
# number of runs is used up. Inputs that fail are written to the findings folder with a
# note of what failed. The exit status is 1 when anything failed.
use strict;
use warnings;
use FindBin qw($RealBin);
use Cwd qw(abs_path);
use File::Temp qw(tempdir);
use File::Path qw(make_path);
use Digest::SHA qw(sha1_hex);
use Encode ();
use Getopt::Long;
use IO::Uncompress::Gunzip ();
use POSIX qw(WNOHANG);
use Time::HiRes qw(time sleep);
use XML::LibXML;

my $top = abs_path("$RealBin/../..");
my %o = (seconds => 60, runs => 0, seed => time ^ $$, limit => 10, jobs => 1,
         findings => "$top/build/fuzz-parser-findings", script => "$top/data/parsers/stream.pl");
GetOptions(\%o, 'seconds=f', 'runs=i', 'seed=i', 'limit=f', 'jobs=i', 'findings=s', 'script=s', 'quiet')
    or die "usage: run.pl [--seconds N] [--runs N] [--seed N] [--limit S] [--jobs N] [--findings DIR]\n";
srand($o{seed});

my $MAX_PAGE = 4 * 1024 * 1024;
my $DEFAULT_URL = 'http://fuzz.example/dir/page.html';
my @URLS = ($DEFAULT_URL, 'http://fuzz.example/dir/list.pls', 'https://fuzz.example:8443/a/b/',
            'http://127.0.0.1:8000/status-json.xsl', 'http://fuzz.example/feed?x=1&y=2', 'http://fuzz.example');

# Tokens that patterns and readers of the script act on, to be repeated at length.
my @TOKENS = (' ', "\t", "\n", "\r\n", " \n", "\n\n ", '<', '<a ', '<a href="', '"', "'", '&', '&amp;', '<!--',
    '<?', '<!DOCTYPE [', ']', '=', 'file1=', "File1=x\n", '#EXTINF:-1,', "#EXTINF:-1 a=\"\"", '#EXT-X-STREAM-INF:',
    'http://', 'http://a/', ('a' x 250) . ':x ', '<ref href=', '<entry>', '<location>', '<script>', '<style',
    'Mount Point ', '<td>', 'url=', 'ref1=', '.', '/..', '../', '%', "\xC3", "\xEF\xBB\xBF", "\xFF\xFE",
    '<item><enclosure url="', ' on', ' href=', '<![CDATA[', '{"', '[{', '\\', "\x{0B}", '&#', '<base href=');
my @BYTES = map { chr } (0x00, 0x0A, 0x0D, 0x20, 0x22, 0x26, 0x27, 0x3C, 0x3E, 0x3D, 0x2F, 0x5B, 0x5D, 0x7B, 0x80, 0xC3, 0xFF);

sub slurp {
    my ($f) = @_;
    open(my $fh, '<:raw', $f) or return undef;
    local $/;
    my $s = <$fh>;
    return $s;
}

sub spit {
    my ($f, $s) = @_;
    open(my $fh, '>:raw', $f) or die "cannot write $f: $!\n";
    print {$fh} $s;
    close $fh or die "cannot write $f: $!\n";
}

# Corpus entries: NAME or NAME.gz (the page), NAME.url (its address, optional) and
# NAME.txt (a note of what it found).
sub corpus {
    my ($dir) = @_;
    my @c;
    for my $f (sort glob("$dir/*")) {
        next if $f =~ /\.(?:url|txt)$/ || !-f $f;
        (my $name = $f) =~ s/\.gz\z//;
        my $page = $f eq $name ? slurp($f) : gunzip($f);
        my $url = slurp("$name.url") // $DEFAULT_URL;
        $url =~ s/\s+\z//;
        push @c, { name => $f, page => $page, url => $url };
    }
    return @c;
}

sub gunzip {
    my ($f) = @_;
    my $page;
    IO::Uncompress::Gunzip::gunzip($f => \$page) or die "cannot read $f: $IO::Uncompress::Gunzip::GunzipError\n";
    return $page;
}

my @corpus = corpus("$RealBin/corpus");
my @seeds = (@corpus, map { corpus($_) } "$top/tests/parser/fixtures", "$top/tests/fixtures/storage");
@seeds = grep { length $_->{page} < $MAX_PAGE } @seeds;
die "no seed pages found\n" unless @seeds;

sub pick { $_[ int rand @_ ] }
sub at   { int rand(1 + length $_[0]) }

my %MUTATE = (
    flip => sub {
        my ($s) = @_;
        return $s unless length $s;
        for (1 .. 1 + int rand 8) { my $i = int rand length $s; substr($s, $i, 1) = chr(ord(substr($s, $i, 1)) ^ (1 << int rand 8)) }
        return $s;
    },
    byte => sub {
        my ($s) = @_;
        substr($s, at($s), 0) = pick(@BYTES) for 1 .. 1 + int rand 4;
        return $s;
    },
    splice => sub {
        my ($s) = @_;
        my $other = pick(@seeds)->{page};
        my $from = at($other);
        my $chunk = substr($other, $from, int rand(1 + length($other) - $from));
        my $i = at($s);
        substr($s, $i, int rand(1 + length($s) - $i)) = $chunk;
        return $s;
    },
    repeat => sub {
        my ($s) = @_;
        my $i = at($s);
        my $piece = substr($s, $i, 1 + int rand 64);
        substr($s, $i, 0) = $piece x (2 + int rand 1000);
        return $s;
    },
    huge => sub {
        my ($s) = @_;
        my $t = pick(@TOKENS);
        my $n = int((10_000 + rand 400_000) / length $t) + 1;
        substr($s, at($s), 0) = $t x $n;
        return $s;
    },
    cut => sub {
        my ($s) = @_;
        return rand() < 0.5 ? substr($s, 0, at($s)) : do { my $i = at($s); substr($s, $i, int rand 200) = ''; $s };
    },
);
my @KINDS = sort keys %MUTATE;

sub mutant {
    my $seed = pick(@seeds);
    my ($page, @how) = ($seed->{page});
    for (1 .. 1 + int rand 3) {
        my $k = pick(@KINDS);
        push @how, $k;
        $page = $MUTATE{$k}->($page);
        $page = substr($page, 0, $MAX_PAGE) if length $page > $MAX_PAGE;
    }
    my $url = rand() < 0.7 ? $seed->{url} : pick(@URLS);
    $url = 'icecast:' . $url if rand() < 0.02;
    return { page => $page, url => $url, from => $seed->{name}, how => join('+', @how) };
}

# What the program accepts: complete lines joined without line ends, a well-formed document
# whose root holds only item, error and field elements, and an address in every item.
sub check_output {
    my ($out) = @_;
    return 'no output' if $out eq '';
    return 'the last line has no line end' unless $out =~ /\n\z/;
    my $joined = join '', $out =~ /([^\n]*)\n/g;
    my $copy = $joined;
    Encode::decode('UTF-8', $copy, Encode::FB_QUIET);
    return 'output is not UTF-8' if length $copy;
    my $doc = eval { XML::LibXML->new(no_network => 1, load_ext_dtd => 0, expand_entities => 0)->parse_string($joined) };
    return 'not well-formed: ' . (($@ || 'no document') =~ s/\s+/ /gr) unless $doc;
    for my $c ($doc->documentElement->childNodes) {
        return 'root holds a node that is no element' unless $c->nodeType == XML_ELEMENT_NODE;
        my $n = $c->nodeName;
        return "root holds an element <$n>" unless $n =~ /\A(?:item|error|field)\z/;
        next unless $n eq 'item';
        my ($u) = $c->getElementsByTagName('url');
        return 'an item without address' unless $u && $u->textContent ne '';
    }
    return undef;
}

sub start_run {
    my ($case) = @_;
    my $dir = tempdir('qvparserfuzz-XXXXXX', TMPDIR => 1, CLEANUP => 1);
    spit("$dir/list.xml", $case->{page});
    (my $name = $case->{url}) =~ s/"/'/g;
    my $pid = fork() // die "fork: $!\n";
    if ($pid == 0) {
        chdir $dir or POSIX::_exit(126);
        open(STDOUT, '>', "$dir/.out") or POSIX::_exit(126);
        open(STDERR, '>', "$dir/.err") or POSIX::_exit(126);
        open(STDIN, '<', '/dev/null') or POSIX::_exit(126);
        exec { $^X } $^X, $o{script}, 'list.xml', qq("$case->{url}"), qq("Fuzz $name") or POSIX::_exit(127);
    }
    return { %$case, pid => $pid, dir => $dir, started => time };
}

my (%faults, $runs, @found);

sub finish_run {
    my ($r, $status, $timed_out) = @_;
    $runs++;
    my $why;
    if ($timed_out) { $why = "did not end within $o{limit} s" }
    elsif ($status & 127) { $why = 'killed by signal ' . ($status & 127) }
    elsif ($status >> 8) { $why = 'exit status ' . ($status >> 8) }
    else { $why = check_output(slurp("$r->{dir}/.out") // '') }
    if (defined $why) {
        (my $kind = $why) =~ s/\s*[:\d].*//;
        $faults{$kind}++;
        make_path($o{findings});
        my $id = substr(sha1_hex($r->{page} . $r->{url}), 0, 12);
        my $base = "$o{findings}/$id";
        spit($base, $r->{page});
        spit("$base.url", "$r->{url}\n");
        my $err = slurp("$r->{dir}/.err") // '';
        spit("$base.txt", "fault: $why\nfrom: " . ($r->{from} =~ s{^\Q$top\E/}{}r) . "\nmutations: $r->{how}\nseed: $o{seed}\n\nstandard error:\n"
            . substr($err, 0, 4000));
        push @found, "$base: $why";
        print STDERR "FAULT $base: $why ($r->{how} of $r->{from})\n" unless $o{quiet};
    }
    File::Path::remove_tree($r->{dir});
}

# The corpus first, unchanged, then mutants, each with a time limit, up to --jobs at once.
my $t0 = time;
my @queue = map { { %$_, from => $_->{name}, how => 'none' } } @corpus;
my %running;
# Interrupted: the running scripts go too, and the working folders are removed.
$SIG{INT} = $SIG{TERM} = sub { kill 'KILL', keys %running; exit 130 };
my $more = sub {
    return shift @queue if @queue;
    return undef if $o{runs} && ($runs // 0) + keys(%running) >= $o{runs} + @corpus;
    return undef if time - $t0 >= $o{seconds};
    return mutant();
};
while (1) {
    while (keys(%running) < $o{jobs}) {
        my $case = $more->() // last;
        my $r = start_run($case);
        $running{ $r->{pid} } = $r;
    }
    last unless %running;
    sleep 0.005;
    for my $pid (keys %running) {
        my $r = $running{$pid};
        my $done = waitpid($pid, WNOHANG);
        if ($done == $pid) {
            delete $running{$pid};
            finish_run($r, $?, 0);
        } elsif (time - $r->{started} > $o{limit}) {
            kill 'KILL', $pid;
            waitpid($pid, 0);
            delete $running{$pid};
            finish_run($r, 0, 1);
        }
    }
}

my $faults = 0;
$faults += $_ for values %faults;
printf "parser fuzz: seed %d, %d runs (%d corpus pages) in %.0f s, %d faults%s\n", $o{seed}, $runs // 0,
    scalar @corpus, time - $t0, $faults,
    $faults ? ' (' . join(', ', map { "$faults{$_} $_" } sort keys %faults) . ")\n  " . join("\n  ", @found) : '';
exit($faults ? 1 : 0);
