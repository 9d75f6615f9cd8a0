package Quivaner::RadioBrowser;
# The radio-browser.info station directory through its JSON API. Addresses of the form
# "radiobrowser://VIEW?QUERY" (harvested without download) name what to list:
#
#   radiobrowser://search?name=...|tag=...|country=...|language=...      stations
#   radiobrowser://topvote, radiobrowser://topclick                         stations
#   radiobrowser://countries, radiobrowser://tags, radiobrowser://languages folders of stations
#
# "offset" pages through a view; the last row of a full page is "more ...".
use strict;
use warnings;
use HTTP::Tiny;
use JSON::PP ();
use List::Util qw(shuffle);
use Socket qw(getaddrinfo getnameinfo SOCK_STREAM NI_NAMEREQD NIx_NOSERV);
use Time::HiRes ();
use URI;
use URI::Escape qw(uri_escape_utf8);
use Quivaner::Text qw(clean_line);
use Quivaner::Links;

our $DISCOVERY_NAME = 'all.api.radio-browser.info';
our $PAGE           = 100;
our $MAX_PAGE       = 500;
our $TIMEOUT        = 5;     # seconds per server
our $BUDGET         = 14;    # seconds for all servers: the parser's own limit is 20 by default
our $MAX_BYTES      = 4_000_000;

my %SEARCH_KEY = map { $_ => 1 } qw(name nameExact tag tagExact country countryExact countrycode
    language languageExact codec order reverse);

my %LIST = (
    countries => { path => 'countries', key => 'country',  exact => 'countryExact',  what => 'country' },
    tags      => { path => 'tags',      key => 'tag',      exact => 'tagExact',      what => 'tag' },
    languages => { path => 'languages', key => 'language', exact => 'languageExact', what => 'language' },
);

my %TOP = (
    topvote  => { order => 'votes' },
    topclick => { order => 'clickcount' },
);

# The servers to ask, in the order to try them: a fixed list from the environment (set from
# the program's settings), else the names behind the directory's round-robin address.
sub servers {
    my $fixed = $ENV{QUIVANER_DIRECTORY_SERVERS} // '';
    my @fixed = grep { m{\Ahttps?://[^/\s]+\z}i } map { s{/+\z}{}r } split /[\s,]+/, $fixed;
    return shuffle(@fixed) if @fixed;
    my ($err, @res) = getaddrinfo($DISCOVERY_NAME, 'https', { socktype => SOCK_STREAM });
    return () if $err;
    my %names;
    for my $r (@res) {
        my ($e, $host) = getnameinfo($r->{addr}, NI_NAMEREQD, NIx_NOSERV);
        $names{lc $host} = 1 if !$e && defined $host && $host =~ /\A[A-Za-z0-9.-]+\z/;
    }
    return map { "https://$_" } shuffle(keys %names);
}

sub http {
    my $agent = $ENV{QUIVANER_USER_AGENT} // '';
    $agent = 'Quivaner' unless $agent =~ m{\AQuivaner/[\w.~+-]+\z};
    return HTTP::Tiny->new(
        timeout      => $TIMEOUT,
        max_redirect => 2,
        max_size     => $MAX_BYTES,
        agent        => $agent,
        verify_SSL   => 1,
    );
}

# The client's timeout is per read: a server that trickles its answer would hold us until the
# program kills the parser, and the next server would never be asked.
sub get_within {
    my ($http, $url, $seconds) = @_;
    my $r;
    # the block eval only catches our own deadline
    my $ok = eval {
        local $SIG{ALRM} = sub { die "deadline\n" };
        alarm $seconds;
        $r = $http->get($url);
        alarm 0;
        1;
    };
    alarm 0;
    # the client turns exceptions into an answer of its own, status 599
    my $late = $ok ? ($r->{status} // 0) == 599 && ($r->{content} // '') =~ /\Adeadline/ : $@ eq "deadline\n";
    return { success => 0, status => 599, reason => "no answer within $seconds s" } if $late;
    return $ok ? $r : { success => 0, status => 599, reason => 'failed' };
}

# Asks the servers in turn until one answers with JSON of the expected shape.
# Returns (data, server) or (undef, reason).
sub ask {
    my ($path, $query, $shape) = @_;
    my @servers = servers();
    return (undef, "no server found for $DISCOVERY_NAME") unless @servers;
    my $q = join '&', map { uri_escape_utf8($_->[0]) . '=' . uri_escape_utf8($_->[1]) } @$query;
    my $start = Time::HiRes::time();
    my $why = '';
    my $http = http();
    for my $server (@servers) {
        last if Time::HiRes::time() - $start > $BUDGET;
        my $r = get_within($http, "$server/json/$path" . ($q ne '' ? "?$q" : ''), $TIMEOUT + 1);
        unless ($r->{success}) {
            $why = "$server: $r->{status} $r->{reason}";
            print STDERR "stream.pl: directory server failed: $why\n";
            next;
        }
        my $data;
        # JSON::PP dies on malformed input; the block eval only catches that.
        eval { $data = JSON::PP->new->utf8->decode($r->{content}); 1 };
        if (ref $data eq $shape) {
            return ($data, $server);
        }
        $why = "$server: not a directory answer";
        print STDERR "stream.pl: $why\n";
    }
    return (undef, $why);
}

sub value {
    my ($h, $k) = @_;
    my $v = ref $h eq 'HASH' ? $h->{$k} : undef;
    return defined $v && !ref $v ? clean_line("$v") : '';
}

sub number {
    my ($v, $default, $max) = @_;
    return $default unless defined $v && $v =~ /\A\d{1,9}\z/;
    return $v > $max ? $max : $v + 0;
}

# "radiobrowser://search?tag=jazz&offset=100" with the offset changed.
sub page_address {
    my ($view, $query, $offset) = @_;
    my @q = ((grep { $_->[0] ne 'offset' } @$query), [ offset => $offset ]);
    return "radiobrowser://$view?" . join '&', map { uri_escape_utf8($_->[0]) . '=' . uri_escape_utf8($_->[1]) } @q;
}

sub more_row {
    my ($links, $view, $query, $offset, $limit) = @_;
    $links->add(url => page_address($view, $query, $offset + $limit), name => 'more ...',
        descr => 'The next ' . $limit . ' entries', kind => 'page', handler => '*radiobrowser');
}

sub harvest {
    my ($url, $links) = @_;
    my $u = URI->new($url);
    my $view = lc(($u->opaque =~ m{\A//([A-Za-z]+)})[0] // q());
    my @query = $u->query_form;
    my @pairs;
    push @pairs, [ splice(@query, 0, 2) ] while @query >= 2;
    my %q = map { $_->[0] => $_->[1] } @pairs;
    my $offset = number($q{offset}, 0, 1_000_000);
    my $limit  = number($q{limit}, $PAGE, $MAX_PAGE) || $PAGE;
    my @common = ([ hidebroken => 'true' ], [ limit => $limit ], [ offset => $offset ]);

    if (my $l = $LIST{$view}) {
        my ($data, $server) = ask($l->{path}, [ [ order => 'stationcount' ], [ reverse => 'true' ], @common ], 'ARRAY');
        return failed($links, $server) unless $data;
        for my $e (@$data) {
            my $name = value($e, 'name');
            next if $name eq '';
            my $count = value($e, 'stationcount');
            $links->add(
                url     => 'radiobrowser://search?' . $l->{key} . '=' . uri_escape_utf8($name) . '&' . $l->{exact} . '=true',
                name    => $count =~ /\A\d+\z/ ? "$name ($count)" : $name,
                descr   => "Stations of the $l->{what} $name",
                kind    => 'page',
                handler => '*radiobrowser');
        }
        more_row($links, $view, [ grep { $_->[0] eq 'limit' } @pairs ], $offset, $limit) if @$data >= $limit;
        $links->error('the directory lists nothing here', "no ${view}") unless $links->count;
        return 1;
    }

    my @search;
    if (my $t = $TOP{$view}) {
        @search = ([ order => $t->{order} ], [ reverse => 'true' ]);
    } elsif ($view eq 'search') {
        @search = grep { $SEARCH_KEY{ $_->[0] } && $_->[1] ne '' } @pairs;
    } else {
        $links->error('unknown station directory view', $url);
        return 1;
    }
    my ($data, $server) = ask('stations/search', [ @search, @common ], 'ARRAY');
    return failed($links, $server) unless $data;
    add_station($links, $server, $_) for @$data;
    more_row($links, $view, [ grep { $_->[0] ne 'offset' } @pairs ], $offset, $limit) if @$data >= $limit;
    $links->error('no stations found', 'the directory has no working station for this search')
        unless $links->count;
    return 1;
}

sub failed {
    my ($links, $why) = @_;
    $links->error('the station directory cannot be reached', $why);
    return 1;
}

sub add_station {
    my ($links, $server, $st) = @_;
    return unless ref $st eq 'HASH';
    # hidebroken already asks for working stations; a mirror that ignores it must not sneak
    # dead ones in
    return if value($st, 'lastcheckok') eq '0';
    my $url = value($st, 'url_resolved');
    $url = value($st, 'url') if $url eq '';
    my $uuid = lc value($st, 'stationuuid');
    my $tags = join(', ', grep { $_ ne '' } split /\s*,\s*/, value($st, 'tags'));
    my $bitrate = value($st, 'bitrate');
    my $format = join(' ', grep { $_ ne '' } value($st, 'codec'),
        $bitrate =~ /\A\d+\z/ && $bitrate > 0 ? "$bitrate kbps" : '');
    my $country = value($st, 'country');
    my $kind = Quivaner::Links::kind_of($links->absolute($url) // '');
    my %ids;
    if ($uuid =~ /\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\z/) {
        %ids = (click => "$server/json/url/$uuid", vote => "$server/json/vote/$uuid");
    }
    Quivaner::Links::per_link(sub {
        $links->add(
            url   => $url,
            name  => value($st, 'name'),
            descr => join(', ', grep { $_ ne '' } $country, $format, $tags),
            logo  => value($st, 'favicon'),
            kind  => $kind eq '' || $kind eq 'feed' || $kind eq 'page' ? 'stream' : $kind,
            %ids,
            meta  => [ map { [ $_->[0], 'inline', $_->[1] ] } grep { $_->[1] ne '' }
                [ country  => $country ], [ language => value($st, 'language') ], [ format => $format ],
                [ tags => $tags ], [ votes => value($st, 'votes') ], [ homepage => value($st, 'homepage') ] ],
        );
    });
}

1;
