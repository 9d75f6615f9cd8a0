package ServiceRun;
# Runs stream.pl as the player service, as the program does: one quoted argument, the
# parser directory as working directory, standard input and output connected. Screens are
# cut from the output at "</screen>" (any case) after joining complete lines.
use strict;
use warnings;
use IO::Select;
use IO::Handle;
use POSIX ':sys_wait_h';
use XML::LibXML;
use Encode ();
use ParserRun ();

sub start {
    my ($class, %o) = @_;
    pipe(my $in_r, my $in_w) or die "pipe: $!";
    pipe(my $out_r, my $out_w) or die "pipe: $!";
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) {
        close $in_w;
        close $out_r;
        chdir $o{dir} or exit 126;
        $ENV{$_} = $o{env}{$_} for keys %{ $o{env} || {} };
        open(STDIN, '<&', $in_r) or exit 126;
        open(STDOUT, '>&', $out_w) or exit 126;
        open(STDERR, '>', "$o{dir}/.service-stderr") or exit 126;
        exec { $^X } $^X, ParserRun::script(), '"' . ($o{arg} // '') . '"';
        exit 127;
    }
    close $in_r;
    close $out_w;
    $in_w->autoflush(1);
    return bless { pid => $pid, in => $in_w, out => $out_r, buf => '', pending => '' }, $class;
}

# Text written exactly as given, no line end added.
sub type_in {
    my ($self, $text) = @_;
    print { $self->{in} } $text;
}

sub close_input { close $_[0]{in} }

# The next screen as a list of [name, type, value], or undef after $timeout seconds.
sub screen {
    my ($self, $timeout) = @_;
    my $sel = IO::Select->new($self->{out});
    my $end = time + ($timeout // 15);
    while (1) {
        if ($self->{pending} =~ m{</screen>}i) {
            my $i = index(lc $self->{pending}, '</screen>');
            my $s = substr($self->{pending}, 0, $i + 9, '');
            return parse($s);
        }
        my $left = $end - time;
        return undef if $left <= 0;
        return undef unless $sel->can_read($left);
        my $n = sysread($self->{out}, my $chunk, 65536);
        return undef unless $n;
        $self->{buf} .= $chunk;
        while ($self->{buf} =~ s/\A([^\n]*)\n//) {
            $self->{pending} .= Encode::decode('UTF-8', $1);
        }
    }
}

sub parse {
    my ($s) = @_;
    my $doc = XML::LibXML->new->parse_string(Encode::encode('UTF-8', $s));
    my @f;
    for my $c ($doc->documentElement->childNodes) {
        die "screen holds something else than fields: " . $c->toString
            unless $c->nodeType == XML_ELEMENT_NODE && $c->nodeName eq 'field';
        my %v = map { my ($e) = $c->getElementsByTagName($_); ($_ => $e ? $e->textContent : undef) } qw(name type value);
        push @f, [ @v{qw(name type value)} ];
    }
    return \@f;
}

sub value {
    my ($screen, $name) = @_;
    my ($f) = grep { $_->[0] eq $name } @$screen;
    return $f ? $f->[2] : undef;
}

# Waits up to $timeout seconds for the process to end; returns its exit status or undef.
sub wait_exit {
    my ($self, $timeout) = @_;
    my $end = time + ($timeout // 10);
    while (time <= $end) {
        my $r = waitpid($self->{pid}, WNOHANG);
        if ($r == $self->{pid}) { $self->{pid} = undef; return $? >> 8 }
        select(undef, undef, undef, 0.05);
    }
    return undef;
}

sub DESTROY {
    my ($self) = @_;
    return unless $self->{pid};
    kill 'TERM', $self->{pid};
    waitpid($self->{pid}, 0);
}

1;
