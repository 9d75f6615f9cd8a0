package ParserRun;
# Runs stream.pl the way the program does (working directory holding list.xml, quoted
# arguments) and reads its output the way the program does (complete lines joined without
# line ends, then an XML document whose root holds only item, error and field elements).
use strict;
use warnings;
use FindBin ();
use File::Temp qw(tempdir);
use Encode ();
use XML::LibXML;
use Exporter 'import';

our @EXPORT = qw(script fixture harvest_bytes harvest_fixture read_output slurp spit);

sub script {
    my $dir = $ENV{QUIVANER_PARSERS} // "$FindBin::Bin/../../../data/parsers";
    return "$dir/stream.pl";
}

sub fixture_dir { $ENV{QUIVANER_PARSER_FIXTURES} // "$FindBin::Bin/../fixtures" }

sub slurp {
    my ($file) = @_;
    open(my $fh, '<:raw', $file) or die "cannot read $file: $!";
    local $/;
    my $s = <$fh>;
    close $fh;
    return $s;
}

sub spit {
    my ($file, $bytes) = @_;
    open(my $fh, '>:raw', $file) or die "cannot write $file: $!";
    print {$fh} $bytes;
    close $fh or die "cannot write $file: $!";
}

sub fixture { slurp(fixture_dir() . "/$_[0]") }

# Runs the script with the given arguments in $dir; returns its standard output (bytes).
# With a limit (seconds) a run that takes longer is killed, and the second value is true.
sub run_in {
    my ($dir, @args) = @_;
    my $limit = ref $args[0] eq 'HASH' ? (shift @args)->{limit} : undef;
    my $out = "$dir/.stdout";
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) {
        chdir $dir or exit 126;
        open(STDOUT, '>', $out) or exit 126;
        open(STDERR, '>', "$dir/.stderr") or exit 126;
        open(STDIN, '<', '/dev/null') or exit 126;
        exec { $^X } $^X, script(), @args;
        exit 127;
    }
    my $timed_out = 0;
    {
        local $SIG{ALRM} = sub { $timed_out = 1; kill 'KILL', $pid };
        alarm($limit) if $limit;
        waitpid($pid, 0);
        alarm(0);
    }
    return wantarray ? (slurp($out), $timed_out) : slurp($out);
}

# Parses an output document like the program; returns a hash with items, errors, fields
# and 'problem' (undef when the document is acceptable).
sub read_output {
    my ($bytes) = @_;
    my %r = (raw => $bytes, items => [], errors => [], fields => [], problem => undef);
    my @lines = $bytes =~ /([^\n]*)\n/g;    # only complete lines reach the program
    my $joined = join '', map { Encode::decode('UTF-8', $_) } @lines;
    $r{joined} = $joined;
    my $doc = eval { XML::LibXML->new(no_network => 1, load_ext_dtd => 0)->parse_string(Encode::encode('UTF-8', $joined)) };
    unless ($doc) {
        $r{problem} = "not well-formed: " . ($@ || 'no document');
        return \%r;
    }
    my $first = sub {
        my ($node, $name) = @_;
        my ($e) = $node->getElementsByTagName($name);
        return defined $e ? $e->textContent : undef;
    };
    for my $c ($doc->documentElement->childNodes) {
        if ($c->nodeType != XML_ELEMENT_NODE) {
            $r{problem} = 'root holds a node that is no element: ' . $c->toString;
            return \%r;
        }
        my $n = $c->nodeName;
        if ($n eq 'item') {
            my %i = map { $_ => $first->($c, $_) } qw(name url descr handler pserv subtitles logo click vote);
            $i{meta} = [ map { [ $first->($_, 'name'), $first->($_, 'viewer'), $first->($_, 'content') ] }
                         $c->getElementsByTagName('meta') ];
            push @{ $r{items} }, \%i;
        } elsif ($n eq 'error') {
            push @{ $r{errors} }, [ $first->($c, 'line1') // '', $first->($c, 'line2') // '' ];
        } elsif ($n eq 'field') {
            push @{ $r{fields} }, [ $first->($c, 'name'), $first->($c, 'type'), $first->($c, 'value') ];
        } else {
            $r{problem} = "root holds an element <$n>";
            return \%r;
        }
    }
    return \%r;
}

# Harvests the given bytes as list.xml with page URL and name. Options: dir (reuse a
# working directory), raw (do not write list.xml), limit (seconds: a slower run is killed
# and marked timed_out).
sub harvest_bytes {
    my ($bytes, $url, $name, %o) = @_;
    my $dir = $o{dir} // tempdir(CLEANUP => 1);
    spit("$dir/list.xml", $bytes) if defined $bytes;
    my ($out, $timed_out) = run_in($dir, { limit => $o{limit} }, 'list.xml', qq("$url"), qq("$name"));
    my $r = read_output($out);
    $r->{timed_out} = $timed_out;
    $r->{dir} = $dir;
    $r->{stderr} = slurp("$dir/.stderr");
    return $r;
}

sub harvest_fixture {
    my ($file, $url, $name, %o) = @_;
    return harvest_bytes(fixture($file), $url, $name // 'Test page', %o);
}

1;
