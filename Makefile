# Every target first installs what it lacks, so any of them works on a fresh Debian 12.

FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc)

# $(call compile,PRESET[,TARGETS])
compile = cmake --preset $(1) --log-level=WARNING >/dev/null && cmake --build build/$(1) -j $(JOBS) $(if $(2),--target $(2))
# $(call run_tests,PRESET)
run_tests = ctest --test-dir build/$(1) -j $(JOBS) --output-on-failure --no-tests=error --progress

.NOTPARALLEL:
.PHONY: build demo test dll check lint asan tsan wine bench fuzz format clean

build:
	@scripts/setup linux
	@$(call compile,release,ravoaudio_engine examples)

demo: build
	build/release/bin/voice_call --out build/demo

test:
	@scripts/setup linux
	@$(call compile,release)
	@scripts/check-library build/release/lib/libravoaudio_engine.so
	@$(call run_tests,release)

dll:
	@scripts/setup win32
	@$(call compile,win32,ravoaudio_engine examples)
	@scripts/check-library build/win32/bin/ravoaudio_engine.dll i686

check: lint asan tsan wine

lint:
	@scripts/setup linux clang
	@cmake --preset release >/dev/null
	@scripts/lint

asan tsan:
	@scripts/setup linux
	@$(call compile,$@)
	@$(call run_tests,$@)

# Both Windows builds, each with the Wine suite beside its DLL, which stays as `make dll` builds it.
wine:
	@scripts/setup win32 win64 wine
	@$(call compile,win32)
	@scripts/check-library build/win32/bin/ravoaudio_engine.dll i686
	@$(call compile,win64)
	@scripts/check-library build/win64/bin/ravoaudio_engine.dll x86_64
	@$(call run_tests,win32)
	@$(call run_tests,win64)

bench:
	@scripts/setup linux
	@$(call compile,release,ravoaudio_bench)
	@build/release/bin/ravoaudio_bench

fuzz:
	@scripts/setup linux clang
	@$(call compile,fuzz)
	@scripts/fuzz $(FUZZ_SECONDS)

format:
	@scripts/setup clang
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
