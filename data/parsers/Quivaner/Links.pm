package Quivaner::Links;
# Collects the links found on a page: makes them absolute, keeps only schemes a player can
# open, decides which ones are pages to harvest in turn, and writes the output document.
use strict;
use warnings;
use URI;
use URI::Escape ();
use Encode ();
use Quivaner::Text qw(clean_line clean_address xml_text xml_block shorten);

our $MAX_LINKS = 2000;

my %STREAM_SCHEME = map { $_ => 1 }
    qw(http https mms mmsh mmst mmsu rtsp rtsps rtmp rtmpe rtmps rtmpt rtmpte rtp udp ftp icyx pnm unsv);

my %PLAYLIST_EXT = map { $_ => 1 } qw(m3u m3u8 pls asx wax wvx wmx xspf ram rpm);
my %FEED_EXT     = map { $_ => 1 } qw(rss atom rdf);
my %MEDIA_EXT    = map { $_ => 1 } qw(
    mp3 mp2 mpa ogg oga ogx ogv opus spx aac aacp m4a m4b m4v mp4 flac wav wma wmv asf nsv
    mkv mka webm avi mov qt flv f4v ts m2ts mts mpg mpeg vob 3gp 3g2 ra rm rmvb amr ac3 mid midi
    mod xm s3m it ape wv dts);

# The address library dies on some addresses (a scheme of 250 letters is "Identifier too
# long" to it). Such an address is unusable and nothing more: the work for one link runs
# here, and when it dies that link alone is dropped.
our $FAILED = 0;
our $FIRST_FAILURE = '';

sub per_link {
    my ($code) = @_;
    return 1 if eval { $code->(); 1 };
    $FIRST_FAILURE = $@ if $FAILED++ == 0;
    return 0;
}

# The value of $code, or $fallback when it dies.
sub safely {
    my ($code, $fallback) = @_;
    my $r;
    return $r if per_link(sub { $r = $code->() });
    return $fallback;
}

sub new {
    my ($class, %o) = @_;
    my $self = bless { base => undef, links => [], seen => {}, dropped => 0, errors => [] }, $class;
    $self->set_base($o{base}) if defined $o{base};
    return $self;
}

sub set_base {
    my ($self, $base) = @_;
    per_link(sub { $self->_set_base($base) });
}

sub _set_base {
    my ($self, $base) = @_;
    my $u = defined $base ? URI->new(clean_line($base)) : undef;
    if ($u && $u->scheme && ($u->scheme eq 'http' || $u->scheme eq 'https' || $u->scheme eq 'ftp')) {
        $self->{base} = $u;
    } elsif (defined $self->{base} && defined $base && length $base) {
        $self->{base} = URI->new_abs(clean_line($base), $self->{base});
    }
}

sub base { $_[0]{base} }

# Resolves an address against the page; undef for what no player should open
# (javascript:, data:, mailto:, local files ...).
my %ABSOLUTE;    # addresses already made absolute by this run

sub absolute {
    my ($self, $raw, $base) = @_;
    return undef unless defined $raw;
    return $raw if $ABSOLUTE{$raw};
    my $r = safely(sub { $self->_absolute($raw, $base) }, undef);
    $ABSOLUTE{$r} = 1 if defined $r && keys(%ABSOLUTE) < 100_000;
    return $r;
}

sub _absolute {
    my ($self, $raw, $base) = @_;
    my $s = clean_address($raw);
    $s =~ s/^(["'])(.*)\1$/$2/;
    $s =~ s/^<(.*)>$/$1/;
    return undef if $s eq '' || $s =~ /^#/;
    # "URL|User-Agent=...&Referer=...": request headers for the player, kept as written
    my $headers = '';
    $headers = $1 if $s =~ s/(\|[A-Za-z][A-Za-z0-9-]*+=[^&\s|]*+(?:&[A-Za-z][A-Za-z0-9-]*+=[^&\s|]*+)*+)\z//;
    my $url = $self->_resolve($s, $base);
    return defined $url ? $url . $headers : undef;
}

sub _resolve {
    my ($self, $s, $base) = @_;
    $s =~ s/ /%20/g;
    $base //= $self->{base};
    my $u = URI->new($s);
    if (!$u->scheme) {
        return undef if $s =~ /^[A-Za-z]:[\\\/]/ || $s =~ /^\\\\/;    # a Windows path
        return undef unless $base;
        $u = URI->new_abs($s, $base);
    } elsif ($u->scheme =~ /^(?:icecast|radiobrowser)$/i) {
        return $u->as_string;
    }
    my $scheme = lc($u->scheme // '');
    return undef unless $STREAM_SCHEME{$scheme};
    return undef if $scheme =~ /^https?$/ && !(_part($u, 'host'));
    $u->scheme($scheme);    # the downloader takes "http" in lower case only
    return $u->as_string;
}

sub _part {
    my ($u, $what) = @_;
    return '' unless $u->can($what);
    my $v = $u->$what;
    return defined $v ? $v : '';
}

sub extension {
    my ($url) = @_;
    return safely(sub { _extension($url) }, '');
}

sub _extension {
    my ($url) = @_;
    $url =~ s/\|[A-Za-z][^|]*\z//;    # request headers for the player
    my $u = URI->new($url);
    my $path = _part($u, 'path');
    return lc $1 if $path =~ /\.([A-Za-z0-9]{1,5})$/;
    return '';
}

# What an address most likely is: 'stream', 'playlist', 'feed' or '' when unknown.
sub kind_of {
    my ($url) = @_;
    return safely(sub { _kind_of($url) }, '');
}

sub _kind_of {
    my ($url) = @_;
    my $u = URI->new($url);
    my $scheme = lc($u->scheme // '');
    return 'stream' if $scheme ne '' && $scheme !~ /^(?:https?|ftp)$/;
    my $ext = extension($url);
    return 'playlist' if $PLAYLIST_EXT{$ext};
    return 'feed'     if $FEED_EXT{$ext};
    return 'stream'   if $MEDIA_EXT{$ext};
    my $path = _part($u, 'path');
    # Shoutcast's ";" mount and the common listen paths of streaming servers.
    return 'stream' if $path =~ m{/;(?:stream\.\w+)?$} || $path eq '/;';
    my $query = _part($u, 'query');
    if ($query =~ /\.([A-Za-z0-9]{2,5})(?:&|$)/) {
        my $qext = lc $1;
        return 'playlist' if $PLAYLIST_EXT{$qext};
        return 'stream'   if $MEDIA_EXT{$qext};
    }
    return 'feed' if $path =~ m{/(?:feed|rss|podcast\.xml|atom)/?$}i;
    # Streaming servers listen on ports of their own; web pages rarely do.
    my $port = $u->can('port') ? $u->port : 0;
    return 'stream' if $scheme =~ /^https?$/ && $port != $u->default_port
        && $path !~ m{\.(?:html?|php\d?|aspx?|jsp|cgi|pl|xml|json|css|js|png|jpe?g|gif|svg|ico|txt|xsl)$}i
        && $path !~ m{/(?:admin|status|index)[^/]*$}i;
    return '';
}

sub handler_for {
    my ($kind) = @_;
    return 'playlist' if $kind eq 'playlist';
    return 'feed'     if $kind eq 'feed';
    return 'page'     if $kind eq 'page';
    return '';
}

# A readable name for a link that has none: the last path element, unescaped.
sub name_from_url {
    my ($url) = @_;
    return safely(sub { _name_from_url($url) }, $url);
}

sub _name_from_url {
    my ($url) = @_;
    my $u = URI->new($url);
    my $path = _part($u, 'path');
    my ($last) = $path =~ m{([^/]+)/*$};
    if (defined $last && $last !~ /^;/) {
        my $bytes = URI::Escape::uri_unescape($last);
        my $copy  = $bytes;
        my $name  = Encode::decode('UTF-8', $copy, Encode::FB_QUIET);
        $name = $bytes if length $copy;
        $name = clean_line($name);
        return $name if $name ne '';
    }
    my $host = $u->can('host_port') ? $u->host_port : '';
    return $host ne '' ? $host : $url;
}

# Adds a link. Fields: url (required), name, descr, handler, pserv, subtitles, logo,
# meta (list of [name, viewer, content]), kind ('stream', 'playlist', 'feed', 'page').
# Returns the stored record, or undef when the address is unusable or a duplicate.
sub add {
    my ($self, %l) = @_;
    return safely(sub { $self->_add(%l) }, undef);
}

sub _add {
    my ($self, %l) = @_;
    my $url = $self->absolute($l{url}, $l{base});
    return undef unless defined $url;
    if (my $old = $self->{seen}{$url}) {
        $old->{name} = clean_line($l{name}) if $old->{name} eq '' && clean_line($l{name}) ne '';
        return undef;
    }
    if (@{ $self->{links} } >= $MAX_LINKS) {
        $self->{dropped}++;
        return undef;
    }
    my $kind = $l{kind} // kind_of($url);
    my $rec = {
        url       => $url,
        name      => shorten(clean_line($l{name}), 200),
        descr     => shorten(clean_line($l{descr}), 500),
        handler   => $l{handler} // handler_for($kind),
        pserv     => $l{pserv} // '',
        subtitles => $l{subtitles} // '',
        logo      => '',
        click     => $l{click} // '',
        vote      => $l{vote} // '',
        meta      => [ grep { defined $_->[0] && clean_line($_->[0]) ne '' } @{ $l{meta} || [] } ],
        kind      => $kind,
    };
    if (defined $l{logo}) {
        $rec->{logo} = $self->absolute($l{logo}, $l{base}) // '';
    }
    $self->{seen}{$url} = $rec;
    push @{ $self->{links} }, $rec;
    return $rec;
}

sub links { @{ $_[0]{links} } }
sub count { scalar @{ $_[0]{links} } }

sub error {
    my ($self, $line1, $line2) = @_;
    push @{ $self->{errors} }, [ $line1, $line2 // '' ];
}

sub finish_names {
    my ($self) = @_;
    for my $l ($self->links) {
        $l->{name} = name_from_url($l->{url}) if $l->{name} eq '';
    }
}

# The output document. Every element is written on one line and no blank stands between
# elements: the reader joins the lines as they come, and the root may hold nothing but
# "item", "error" and "field" elements.
sub document {
    my ($self) = @_;
    $self->finish_names;
    if ($self->{dropped}) {
        $self->error("only the first $MAX_LINKS links are listed",
            "$self->{dropped} more links on this page were left out");
    }
    my @out = ('<?xml version="1.0" encoding="UTF-8"?>', '<streams>');
    for my $l ($self->links) {
        my $x = '<item><name>' . xml_text($l->{name}) . '</name><url>' . xml_text($l->{url}) . '</url>';
        for my $k (qw(descr handler pserv subtitles logo click vote)) {
            $x .= "<$k>" . xml_text($l->{$k}) . "</$k>" if $l->{$k} ne '';
        }
        for my $m (@{ $l->{meta} }) {
            # the program joins the three parts with "(stsep)" and splits them there again
            my ($name, $viewer, $content) = map { my $v = $_ // ''; $v =~ s/\(stsep\)//g; $v } @$m;
            $x .= '<meta><name>' . xml_text(clean_line($name)) . '</name><viewer>'
                . xml_text($viewer // 'inline') . '</viewer><content>'
                . ((($viewer // '') eq 'inline') ? xml_text(clean_line($content)) : xml_block($content))
                . '</content></meta>';
        }
        push @out, $x . '</item>';
    }
    for my $e (@{ $self->{errors} }) {
        push @out, '<error><line1>' . xml_text(clean_line($e->[0])) . '</line1><line2>'
            . xml_text(clean_line($e->[1])) . '</line2></error>';
    }
    push @out, '</streams>';
    return join("\n", @out) . "\n";
}

1;
