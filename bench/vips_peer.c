/* The peer we measure quillon-strip against: libvips through its C API in
 * one process, making the same strip (margin 10 around and between the
 * images, white) with the same output settings. Inputs are opened for
 * sequential access, so libvips decodes while it encodes.
 *
 *   vips_peer OUT.png|OUT.jpg|OUT.bmp FILE...
 */
#include <stdio.h>
#include <string.h>
#include <vips/vips.h>

enum { kMargin = 10 };

static int Fail(const char* what) {
  fprintf(stderr, "vips_peer: %s: %s\n", what, vips_error_buffer());
  return 1;
}

static const char* Extension(const char* path) {
  const char* dot = strrchr(path, '.');
  return dot ? dot + 1 : "";
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: vips_peer OUT FILE...\n");
    return 2;
  }
  if (VIPS_INIT(argv[0])) return Fail("init");
  const char* out = argv[1];
  const int n = argc - 2;
  VipsImage** in = g_new0(VipsImage*, n);
  for (int i = 0; i < n; ++i) {
    in[i] = vips_image_new_from_file(argv[i + 2], "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!in[i]) return Fail(argv[i + 2]);
  }
  double white = 255;
  VipsArrayDouble* background = vips_array_double_new(&white, 1);
  VipsImage* joined = NULL;
  if (vips_arrayjoin(in, &joined, n, "across", n, "shim", kMargin, "background", background,
                     NULL)) {
    return Fail("arrayjoin");
  }
  VipsImage* framed = NULL;
  if (vips_embed(joined, &framed, kMargin, kMargin, joined->Xsize + 2 * kMargin,
                 joined->Ysize + kMargin, "extend", VIPS_EXTEND_WHITE, NULL)) {
    return Fail("embed");
  }
  const char* ext = Extension(out);
  int failed;
  if (strcmp(ext, "jpg") == 0) {
    char target[4096];
    snprintf(target, sizeof target, "%s[Q=70]", out);
    failed = vips_image_write_to_file(framed, target, NULL);
  } else {
    VipsImage* rgba = NULL;
    if (vips_bandjoin_const1(framed, &rgba, 255, NULL)) return Fail("bandjoin_const1");
    if (strcmp(ext, "bmp") == 0) {
      /* libvips has no BMP writer of its own. */
      failed = vips_magicksave(rgba, out, "format", "BMP", NULL);
    } else {
      char target[4096];
      snprintf(target, sizeof target, "%s[compression=9,filter=none]", out);
      failed = vips_image_write_to_file(rgba, target, NULL);
    }
    g_object_unref(rgba);
  }
  if (failed) return Fail(out);
  g_object_unref(framed);
  g_object_unref(joined);
  vips_area_unref(VIPS_AREA(background));
  for (int i = 0; i < n; ++i) g_object_unref(in[i]);
  g_free(in);
  vips_shutdown();
  return 0;
}
