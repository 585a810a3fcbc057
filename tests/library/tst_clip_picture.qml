// The clip's picture as the screen shows it: run under a virtual display that draws with OpenGL,
// where the player puts the picture into the window.
import QtQuick
import QtTest
import Velvane.Library
import LibraryTest

Rectangle {
    id: root
    width: 400
    height: 400
    color: "black"

    Component {
        id: playerComponent
        ClipPlayer { anchors.fill: parent }
    }

    TestCase {
        name: "ClipPicture"
        when: windowShown

        // A 320 × 240 test-card movie: colour bars across its top two thirds, grey at the left end,
        // blue at the right end. Shown in a 400 × 400 square, a landscape picture leaves black bands
        // above and below it, a portrait one left and right of it. Points are in the square.
        function test_pictureIsShownUpright_data() {
            return [
                { tag: "unrotated", degrees: 0, black: [200, 20], grey: [20, 150], blue: [380, 150] },
                { tag: "90 degrees, the recorder's turn", degrees: 90, black: [20, 200], grey: [300, 20], blue: [300, 380] },
                { tag: "180 degrees", degrees: 180, black: [200, 20], grey: [380, 300], blue: [20, 300] },
                { tag: "270 degrees", degrees: 270, black: [20, 200], grey: [100, 380], blue: [100, 20] }
            ]
        }

        function isBlack(c) { return c.r < 0.1 && c.g < 0.1 && c.b < 0.1 }
        function isGrey(c) { return c.r > 0.6 && c.g > 0.6 && c.b > 0.6 && Math.abs(c.r - c.b) < 0.15 }
        function isBlue(c) { return c.b > 0.6 && c.r < 0.3 && c.g < 0.3 }

        function describe(image, point) {
            const c = image.pixel(point[0], point[1])
            return point + ": " + c
        }

        function test_pictureIsShownUpright(data) {
            const documents = Fixture.newDocuments()
            const path = Fixture.recordMovie(documents, "M.mov", 1)
            verify(path !== "")
            if (data.degrees !== 0)
                verify(Fixture.rotateMovie(path, data.degrees))
            const player = createTemporaryObject(playerComponent, root, { source: path })
            verify(player.hasPicture, "the picture goes into the window (OpenGL)")
            tryVerify(() => player.duration > 0, 20000, "prerolled")
            tryCompare(player, "pictureRotation", data.degrees, 10000)

            let image
            tryVerify(() => {
                image = grabImage(root)
                return isBlack(image.pixel(data.black[0], data.black[1]))
                        && isGrey(image.pixel(data.grey[0], data.grey[1]))
                        && isBlue(image.pixel(data.blue[0], data.blue[1]))
            }, 10000, "upright picture")
            verify(true, describe(image, data.grey) + " " + describe(image, data.blue))
        }
    }
}
