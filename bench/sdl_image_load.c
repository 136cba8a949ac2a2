/* Loads an image with SDL_image's IMG_Load and exits: 0 if it loaded.
   The peer that the whole-process timings compare with. */
#include <SDL_image.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: sdl_image_load FILE\n");
        return 2;
    }
    SDL_Surface* surface = IMG_Load(argv[1]);
    if (surface == NULL) {
        fprintf(stderr, "sdl_image_load: %s\n", IMG_GetError());
        return 1;
    }
    SDL_FreeSurface(surface);
    return 0;
}
