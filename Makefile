# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build run test clean fuzz

setup:
	@scripts/setup

configure: setup
	@cmake -S native -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# `run` builds only what it runs (the program with its web client; the development service
# needs no build) and shows the build's output only when the build fails.
run:
	@scripts/setup --run
	@cmake -S native -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target quorvi > $(BUILD)/run-build.log 2>&1 || \
	  { tail -n 60 $(BUILD)/run-build.log >&2; echo "run: the build failed; its whole output is in $(BUILD)/run-build.log" >&2; exit 1; }
	@scripts/run-app $(BUILD)

test: build
	@scripts/test $(BUILD)

clean:
	rm -rf $(BUILD) build-fuzz dist

# The parsers' libFuzzer targets (native/fuzz), built with clang under ASan and UBSan, each
# run for FUZZ_SECONDS from its seed corpus; prints runs and crashes per target.
FUZZ_SECONDS ?= 60
fuzz: setup
	@scripts/fuzz --seconds $(FUZZ_SECONDS)

# Packaging. `make package` lays the program out as `cmake --install` does for PREFIX (an
# absolute path) and packs that tree, to be unpacked at /. `make update-archive` builds the
# update archive of the build's own version, its minisign signature and latest.json into
# UPDATE_OUT; without UPDATE_KEY (a minisign secret key file) it signs with a throw-away key
# made once in UPDATE_OUT/key, which the program accepts only when built with its public key.
PREFIX ?= /usr/local
PACKAGE_OUT ?= $(BUILD)/package
UPDATE_OUT ?= $(BUILD)/update
UPDATE_KEY ?=
UPDATE_NOTES ?=

.PHONY: package update-archive

package: build
	@case "$(PREFIX)" in /*) ;; *) echo "package: PREFIX must be an absolute path" >&2; exit 1 ;; esac
	@rm -rf "$(PACKAGE_OUT)/root"
	@DESTDIR="$(abspath $(PACKAGE_OUT))/root" cmake --install $(BUILD) --prefix "$(PREFIX)" >/dev/null
	@name="quorvi-$$(head -n 1 $(BUILD)/quorvi-version.txt)-linux-$$(uname -m).tar.gz"; \
	  (cd "$(PACKAGE_OUT)/root" && tar --sort=name --owner=0 --group=0 --numeric-owner \
	    -czf "$(abspath $(PACKAGE_OUT))/$$name" -- *) && \
	  echo "package: $(PACKAGE_OUT)/$$name (unpack at / for $(PREFIX)/Quorvi.app)" && \
	  echo "package: it needs the Debian packages $$(grep -v '^#' native/app/runtime-packages | tr '\n' ' ')"

update-archive: build
	@scripts/update-archive --build "$(BUILD)" --out "$(UPDATE_OUT)" \
	  $(if $(UPDATE_KEY),--key "$(UPDATE_KEY)") $(if $(UPDATE_NOTES),--notes "$(UPDATE_NOTES)")
