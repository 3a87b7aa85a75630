# Reading and summing up figures, for the benchmark scripts to source.
# MEDIAN_DIGITS: how many significant digits median prints (6 unless set).

figure() { # figure FILE NAME: the value of NAME in a figures file
    awk -v name="$2" '$1 == name { print $2; found = 1 } END { if (!found) print "nan" }' "$1"
}

median() { # median VALUES...: the median and the spread (min..max)
    printf '%s\n' "$@" | sort -g | awk -v digits="${MEDIAN_DIGITS:-6}" '
        { v[NR] = $1 }
        END {
            f = "%." digits "g"
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            if (NR == 1) printf f, m
            else printf f " (" f ".." f ")", m, v[1], v[NR]
        }'
}
